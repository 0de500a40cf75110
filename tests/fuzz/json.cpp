// Fuzzes JSON parsing, serialisation and the lenient typed reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/Json.h"
#include "platform/NumberText.h"

using platform::Json;
using platform::NumberText;
using platform::Result;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Each value goes through all four typed reads whatever its type, so mismatches such as a boolean
// read of an array are covered too.
void readAll(const nlohmann::json& value, int depth) {
  (void)Json::stringValue(value);
  (void)Json::integerValue(value);
  (void)Json::doubleValue(value);
  (void)Json::boolValue(value);
  // Bounds the recursion on deeply nested input. A value at depth 65 still gets the four reads
  // above, but its children are not visited.
  if (depth > 64) return;
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      (void)Json::string(value, it.key());
      (void)Json::integer(value, it.key());
      (void)Json::number(value, it.key());
      (void)Json::boolean(value, it.key());
      (void)Json::object(value, it.key());
      (void)Json::array(value, it.key());
      readAll(it.value(), depth + 1);
    }
  } else if (value.is_array()) {
    for (const auto& element : value) readAll(element, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  Result<nlohmann::json> parsed = Json::parseFragment(input);
  Result<nlohmann::json> container = Json::parse(input);
  // Whatever `parse` accepts, `parseFragment` must accept as well; the reverse is not demanded.
  check(!container.ok() || parsed.ok());
  if (parsed.ok()) {
    readAll(*parsed, 0);
    // What the writer prints reads back as the same value.
    std::string text = Json::serialize(*parsed);
    Result<nlohmann::json> again = Json::parseFragment(text);
    check(again.ok());
    // The two printed texts are compared, not the text and the input, which may differ in spacing
    // alone: `[1, 2]` and `[1,2]` hold the same value.
    check(Json::serialize(*again) == text);
  }

  (void)NumberText::parseDouble(input);
  (void)NumberText::parseInteger(input);
  (void)NumberText::leadingInteger(input);
  return 0;
}
