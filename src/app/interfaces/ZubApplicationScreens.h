#pragma once

#include <memory>

class ZubMainScreen;

// The window side of the application's start-up: what the application delegate shows while the
// answer store opens and the main screen it installs once the store is open. A windowed host
// draws a splash image and a loading view; the headless host has nothing to draw. Main loop only.
class ZubApplicationScreens {
 public:
  virtual ~ZubApplicationScreens() = default;

  // Makes the window and shows the splash screen (at launch, before the store opens).
  virtual void showSplash() = 0;
  // Makes the loading view over the splash visible (while the store is migrated).
  virtual void showLoadingView() = 0;
  // Makes the main screen; called once, when the store is open.
  virtual std::shared_ptr<ZubMainScreen> makeMainScreen() = 0;
  // Makes `main` the window's root in place of the splash (the loading view goes with it).
  virtual void installMainScreen(const std::shared_ptr<ZubMainScreen>& main) = 0;
};
