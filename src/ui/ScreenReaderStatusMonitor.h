#pragma once

#include <memory>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;

namespace platform {
class GLibContextPump;
}

namespace ui {

// Follows whether a screen reader runs on the desktop: the accessibility bus launcher's
// org.a11y.Status property ScreenReaderEnabled, read when the launcher appears, when it signals a
// change, and when asked (refresh: launchers that do not signal are read again when a screen
// reader's arrival or departure shows on the accessibility bus); false while no launcher is on the
// session bus (or there is no session bus). Each change goes to
// Accessibility::setScreenReaderRunning. Main loop only.
class ScreenReaderStatusMonitor : public std::enable_shared_from_this<ScreenReaderStatusMonitor> {
 public:
  static std::shared_ptr<ScreenReaderStatusMonitor> start();
  // Reads the property again.
  void refresh();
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
