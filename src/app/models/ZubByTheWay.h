#pragma once

#include "app/models/_ZubByTheWay.h"

// A by-the-way line shown in the conversation. Thread of its context.
class ZubByTheWay : public _ZubByTheWay {};
