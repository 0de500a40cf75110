#pragma once

#include "app/models/_ZubSubTitle.h"

// A subtitle line of an entity. Thread of its context.
class ZubSubTitle : public _ZubSubTitle {};
