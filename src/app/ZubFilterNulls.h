#pragma once

#include <nlohmann/json.hpp>

// Removes, in place and at every depth, the members of JSON objects whose value is null, so
// that they read as missing. Null elements of arrays stay where they are; other values are
// left alone. Any thread (on a value the caller owns).
void ZubFilterNulls(nlohmann::json& object);
