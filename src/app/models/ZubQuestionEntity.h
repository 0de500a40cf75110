#pragma once

#include "app/models/_ZubQuestionEntity.h"

// An entity recognised in the question. Thread of its context.
class ZubQuestionEntity : public _ZubQuestionEntity {};
