#pragma once

#include "app/models/_ZubTitle.h"

// The title line of an entity. Thread of its context.
class ZubTitle : public _ZubTitle {};
