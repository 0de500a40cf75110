#pragma once

#include "app/models/_ZubProperty.h"

// A key and value of an answer or of an entity. Thread of its context.
class ZubProperty : public _ZubProperty {};
