#pragma once

#include "app/models/_ZubDisplayTextEntity.h"

// The entity that a display text stands for. Thread of its context.
class ZubDisplayTextEntity : public _ZubDisplayTextEntity {};
