#include "ui/DesktopAccessibility.h"

#include "ui/Accessibility.h"
#include "ui/AtSpiBridge.h"
#include "ui/ScreenReaderStatusMonitor.h"

namespace ui {

DesktopAccessibility::DesktopAccessibility(std::shared_ptr<Window> window,
                                           std::function<Rect(const Rect&)> toScreen)
    : status_(ScreenReaderStatusMonitor::start()) {
  AtSpiBridge::Options options{"Zub", std::move(toScreen), {}};
  options.listenersChanged = [weak = std::weak_ptr<ScreenReaderStatusMonitor>(status_)] {
    if (auto status = weak.lock()) status->refresh();
  };
  bridge_ = AtSpiBridge::start(std::move(window), std::move(options));
  Accessibility::setAnnouncementHandler(
      [weak = std::weak_ptr<AtSpiBridge>(bridge_)](const std::string& text) {
        if (auto bridge = weak.lock()) bridge->announce(text);
      });
}

DesktopAccessibility::~DesktopAccessibility() { Accessibility::setAnnouncementHandler(nullptr); }

}  // namespace ui
