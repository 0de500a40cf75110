#pragma once

#include "app/models/_ZubDisplayText.h"

// A title or subtitle line of an entity. Thread of its context.
class ZubDisplayText : public _ZubDisplayText {};
