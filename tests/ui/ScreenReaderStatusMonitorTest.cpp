// "A screen reader runs" as Zub sees it: the desktop's ScreenReaderEnabled, or a screen reader on
// the accessibility bus (one started by hand sets no more than IsEnabled).
#include "ui/ScreenReaderStatusMonitor.h"

#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "support/ScopedEnvironment.h"
#include "ui/Accessibility.h"

namespace ui {
namespace {

TEST(ScreenReaderStatusMonitorTest, AScreenReaderOnTheBusCountsWithoutTheDesktopsFlag) {
  testsupport::ScopedEnvironment environment;
  // No desktop session: the launcher's flag reads false.
  environment.unset("DBUS_SESSION_BUS_ADDRESS");
  environment.unset("XDG_RUNTIME_DIR");
  int changes = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      Accessibility::kScreenReaderStatusChangedNotification, nullptr,
      [&](const platform::Notification&) { ++changes; });
  Accessibility::setScreenReaderRunning(true);
  auto monitor = ScreenReaderStatusMonitor::start();
  EXPECT_FALSE(Accessibility::isScreenReaderRunning());
  changes = 0;

  struct Step {
    bool onBus;
    bool running;
    int changes;  // notifications so far
  };
  const Step steps[] = {{true, true, 1}, {true, true, 1}, {false, false, 2}, {false, false, 2}};
  for (const Step& step : steps) {
    monitor->setScreenReaderOnBus(step.onBus);
    EXPECT_EQ(Accessibility::isScreenReaderRunning(), step.running);
    EXPECT_EQ(changes, step.changes);
  }
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
}  // namespace ui
