#pragma once

#include "app/models/_ZubEntity.h"

// The main entity of an answer. Thread of its context.
class ZubEntity : public _ZubEntity {};
