#pragma once

#include <functional>
#include <memory>

#include "ui/Geometry.h"
#include "ui/KeyVerdictQueue.h"

namespace ui {

class AtSpiBridge;
class ScreenReaderStatusMonitor;
class Window;

// Joins a window to the desktop's accessibility services for as long as it lives: the window's
// views on the accessibility bus (AtSpiBridge), the window's keys offered to the screen readers
// first (keyScreener), announcements (Accessibility::announce) sent to the screen readers, and
// "a screen reader runs" (Accessibility::isScreenReaderRunning) read from the desktop
// (ScreenReaderStatusMonitor) and from the accessibility bus. Outside a desktop session it does
// nothing. Main loop only.
class DesktopAccessibility {
 public:
  // `toScreen` maps window points to screen pixels.
  DesktopAccessibility(std::shared_ptr<Window> window, std::function<Rect(const Rect&)> toScreen);
  ~DesktopAccessibility();
  DesktopAccessibility(const DesktopAccessibility&) = delete;
  DesktopAccessibility& operator=(const DesktopAccessibility&) = delete;

  // Asks the screen readers whether they consume a key, for a window host's KeyVerdictQueue; it
  // may outlive this object (then nothing is consumed).
  KeyVerdictQueue::Ask keyScreener() const;
  // The window became the desktop's active window, or stopped being it (the window host says).
  void setWindowActive(bool active);

 private:
  std::shared_ptr<ScreenReaderStatusMonitor> status_;
  std::shared_ptr<AtSpiBridge> bridge_;
};

}  // namespace ui
