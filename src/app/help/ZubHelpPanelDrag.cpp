/*
 * Works out position and fading from the panel's top and height alone, always relative to
 * closedTop.
 */
#include "app/help/ZubHelpPanelDrag.h"

#include <algorithm>

namespace {

double unit(double value) { return std::clamp(value, 0.0, 1.0); }

}  // namespace

double ZubHelpPanelDrag::closedTop(double height) { return std::min(0.0, kStripHeight - height); }

double ZubHelpPanelDrag::movedTop(double top, double delta, double height) {
  return std::clamp(top + delta, closedTop(height), 0.0);
}

double ZubHelpPanelDrag::controlsAlpha(double top, double height) {
  double closed = closedTop(height);
  // Guards the division below, as closed is 0 here.
  if (closed >= 0) return 1;
  return unit(top / closed);
}

double ZubHelpPanelDrag::picturesAlpha(double top, double height) {
  double closed = closedTop(height);
  if (closed >= 0) return 1;
  // Height 471 closes at -400; top -300 gives 2 * 0.75 - 1 = 0.5.
  return unit(2 * top / closed - 1);
}
