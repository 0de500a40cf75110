#pragma once

class ZubIrregularCell;

// Hears when a bubble row's active state is about to change. Main loop only.
class ZubIrregularCellDelegate {
 public:
  virtual ~ZubIrregularCellDelegate() = default;
  // Called after the row's selected look has started fading in (active) or out.
  virtual void willSetActive(bool active, ZubIrregularCell& cell, bool animated) {
    (void)active;
    (void)cell;
    (void)animated;
  }
};
