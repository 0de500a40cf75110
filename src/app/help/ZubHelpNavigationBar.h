#pragma once

#include "ui/NavigationBar.h"

// The help panel's own navigation bar: plain white without a hairline, black titles in
// HelveticaNeue 18 and black bar button titles, and no clipping. Its owner sets the tint of the
// back arrow. Main loop only.
class ZubHelpNavigationBar : public ui::NavigationBar {
 public:
  explicit ZubHelpNavigationBar(const ui::Rect& frame = ui::Rect(0, 0, 320, kHeight));
};
