#pragma once

#include "ui/ScrollView.h"

// The tutorial's paging scroll view: a drag that begins on one of its controls (the ribbons)
// stays with the control, which moves itself or the pages with the finger; a drag anywhere else
// pages. Main loop only.
class ZubTutorialScrollView : public ui::ScrollView {
 public:
  using ui::ScrollView::ScrollView;

  bool touchesShouldCancelInContentView(const ui::View& view) const override;
};
