#pragma once

#include "app/models/_ZubAnswerEntity.h"

// An entity of an answer's list. Thread of its context.
class ZubAnswerEntity : public _ZubAnswerEntity {};
