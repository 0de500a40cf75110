/*
 * Forwards the browser's button calls to the main screen's toolbar. Each call locks the weak
 * reference afresh and holds the screen until it is done, so the screen cannot go away halfway
 * through.
 */
#include "app/composition/ZubMainToolbarBrowserButtons.h"

#include "app/main/ZubMainToolbar.h"
#include "app/main/ZubMainViewController.h"

// Reads the state from the button itself, so no second copy can drift from it; with the screen
// gone the answer is false.
bool ZubMainToolbarBrowserButtons::backEnabled() const {
  auto main = main_.lock();
  return main && main->mainToolbar().backButton()->isEnabled();
}

void ZubMainToolbarBrowserButtons::setBackEnabled(bool enabled) {
  if (auto main = main_.lock()) main->mainToolbar().backButton()->setEnabled(enabled);
}

void ZubMainToolbarBrowserButtons::setForwardEnabled(bool enabled) {
  if (auto main = main_.lock()) main->mainToolbar().forwardButton()->setEnabled(enabled);
}

void ZubMainToolbarBrowserButtons::setLoading(bool loading) {
  auto main = main_.lock();
  if (!main) return;
  // Stop and refresh are set as opposites: loading shows stop and hides refresh, and the end of
  // loading swaps them, so one of the two is unhidden after each call.
  main->mainToolbar().stopButton()->setHidden(!loading);
  main->mainToolbar().refreshButton()->setHidden(loading);
}

void ZubMainToolbarBrowserButtons::showBrowserControls(bool animated) {
  if (auto main = main_.lock()) main->showBrowserControls(animated);
}

void ZubMainToolbarBrowserButtons::hideBrowserControls(bool animated) {
  if (auto main = main_.lock()) main->hideBrowserControls(animated);
}
