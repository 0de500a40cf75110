/*
 * Checks the arithmetic of a panel drag with plain numbers, so no view, window or run loop is
 * needed. A top runs from the closed position, 71 minus the panel's height, to 0 when open.
 */
#include "app/help/ZubHelpPanelDrag.h"

#include <gtest/gtest.h>

namespace {

TEST(ZubHelpPanelDragTest, TheTopStaysBetweenTheClosedPositionAndZero) {
  struct Case {
    const char* name;
    double top, delta, height, expected;
  } cases[] = {
      {"pulled past the bottom", -200, 500, 568, 0},
      {"pushed past the top", -400, -200, 568, 71 - 568},
      {"a move inside", -300, 20, 568, -280},
      {"a panel as tall as the strip cannot move", 0, 30, 71, 0},
      {"a panel shorter than the strip cannot move", 0, -30, 50, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // -200 + 500 gives 300, cut to 0; -400 - 200 gives -600, cut to -497. At a height of 50 the
    // closed position would be 21, past the open one, so the top stays 0.
    EXPECT_DOUBLE_EQ(ZubHelpPanelDrag::movedTop(c.top, c.delta, c.height), c.expected);
  }
}

TEST(ZubHelpPanelDragTest, ControlsFadeAsThePanelOpensAndPicturesAreGoneHalfWay) {
  const double h = 571;  // closed top -500
  struct Case {
    const char* name;
    double top, height, controls, pictures;
  } cases[] = {
      {"closed", -500, h, 1, 1},
      {"three quarters closed", -375, h, 0.75, 0.5},
      {"half way", -250, h, 0.5, 0},
      {"open", 0, h, 0, 0},
      // Out-of-range tops never give alphas outside [0, 1].
      {"above the closed position", -700, h, 1, 1},
      {"below the screen top", 100, h, 0, 0},
      // No room to open: no division by zero, the closed look.
      {"panel of the strip's height", 0, 71, 1, 1},
      {"panel shorter than the strip", 0, 40, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(ZubHelpPanelDrag::controlsAlpha(c.top, c.height), c.controls);
    // The pictures fade twice as fast: at -375 the controls keep 375 / 500 = 0.75, the pictures 2
    // x 0.75 - 1 = 0.5.
    EXPECT_DOUBLE_EQ(ZubHelpPanelDrag::picturesAlpha(c.top, c.height), c.pictures);
  }
}

}  // namespace
