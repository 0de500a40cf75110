#pragma once

#include "app/models/_ZubBaseEntity.h"

// Something an answer is about: its main entity, a list entity, an entity of the question, or the
// entity a display text stands for. Thread of its context.
class ZubBaseEntity : public _ZubBaseEntity {};
