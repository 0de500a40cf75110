#pragma once

// The arithmetic of pulling the help panel down over the main screen. The closed panel shows only
// its bottom strip (kStripHeight points) at the top of the screen, so its top is then
// kStripHeight - height; fully open its top is 0. While it moves, the main screen's controls fade
// out as it opens, and the pictures of the main bar's buttons fade out twice as fast.
//
//   double top = ZubHelpPanelDrag::movedTop(panel.y(), delta, panel.height());
//   controls->setAlpha(ZubHelpPanelDrag::controlsAlpha(top, panel.height()));
//
// A panel no taller than the strip cannot move: it stays at top 0 and counts as closed (every
// alpha 1). Alphas are always within [0, 1].
class ZubHelpPanelDrag {
 public:
  static constexpr double kStripHeight = 71;

  // The top of the closed panel (never above 0 for a panel no taller than the strip).
  static double closedTop(double height);
  // The top after moving from `top` by `delta` points (positive downwards), kept between the
  // closed top and 0.
  static double movedTop(double top, double delta, double height);
  // The alpha of the main screen's record button, query field and query label: 1 closed, 0 open.
  static double controlsAlpha(double top, double height);
  // The alpha of the speaker and options pictures: 1 closed, 0 from half-way open.
  static double picturesAlpha(double top, double height);
};
