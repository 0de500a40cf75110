#pragma once

#include <memory>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;

namespace platform {
class GLibContextPump;
}

namespace ui {

// Follows whether a screen reader runs on the desktop: the accessibility bus launcher's
// org.a11y.Status property ScreenReaderEnabled, read at start and whenever it changes, and false
// while no launcher is on the session bus (or there is no session bus). Each change goes to
// Accessibility::setScreenReaderRunning. Main loop only.
class ScreenReaderStatusMonitor : public std::enable_shared_from_this<ScreenReaderStatusMonitor> {
 public:
  static std::shared_ptr<ScreenReaderStatusMonitor> start();
  ~ScreenReaderStatusMonitor();
  ScreenReaderStatusMonitor(const ScreenReaderStatusMonitor&) = delete;
  ScreenReaderStatusMonitor& operator=(const ScreenReaderStatusMonitor&) = delete;

 private:
  ScreenReaderStatusMonitor() = default;
  void watch(GDBusConnection* connection);
  void read();
  void apply(bool enabled);

  std::shared_ptr<platform::GLibContextPump> pump_;
  GCancellable* cancellable_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  unsigned watch_ = 0;
  unsigned changes_ = 0;
};

}  // namespace ui
