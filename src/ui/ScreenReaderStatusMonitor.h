#pragma once

#include <memory>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;

namespace platform {
class GLibContextPump;
}

namespace ui {

// Follows whether a screen reader runs on the desktop. One runs when the accessibility bus
// launcher's org.a11y.Status property ScreenReaderEnabled is true (the desktop started one), or
// when one is on the accessibility bus (setScreenReaderOnBus: a screen reader started by hand turns
// on no more than the launcher's IsEnabled). The property is read when the launcher appears, when
// it signals a change, and when asked (refresh: launchers that do not signal are read again when a
// screen reader's arrival or departure shows on the accessibility bus); it counts as false while
// no launcher is on the session bus (or there is no session bus). Each change of the outcome goes
// to Accessibility::setScreenReaderRunning. Main loop only.
class ScreenReaderStatusMonitor : public std::enable_shared_from_this<ScreenReaderStatusMonitor> {
 public:
  static std::shared_ptr<ScreenReaderStatusMonitor> start();
  // Reads the property again.
  void refresh();
  // Whether a screen reader is on the accessibility bus (the bridge sees it).
  void setScreenReaderOnBus(bool onBus);
  ~ScreenReaderStatusMonitor();
  ScreenReaderStatusMonitor(const ScreenReaderStatusMonitor&) = delete;
  ScreenReaderStatusMonitor& operator=(const ScreenReaderStatusMonitor&) = delete;

 private:
  ScreenReaderStatusMonitor() = default;
  void watch(GDBusConnection* connection);
  void read();
  void apply(bool enabled);

  bool enabled_ = false;
  bool onBus_ = false;
  std::shared_ptr<platform::GLibContextPump> pump_;
  GCancellable* cancellable_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  unsigned watch_ = 0;
  unsigned changes_ = 0;
};

}  // namespace ui
