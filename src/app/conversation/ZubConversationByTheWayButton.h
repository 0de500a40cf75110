#pragma once

#include "app/conversation/ZubByTheWayButton.h"

// A by-the-way button inside an answer's footer: the tap rule of every by-the-way button, and
// the height of one such row, which the conversation counts for each of an answer's items.
// Main loop only.
class ZubConversationByTheWayButton : public ZubByTheWayButton {
 public:
  using ZubByTheWayButton::ZubByTheWayButton;

  static constexpr double byTheWayHeight() { return 40; }
};
