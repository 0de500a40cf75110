/*
 * Ties the status monitor and the bus bridge to the announcement handler and the key screener
 * through callbacks that hold only weak references, so none keeps either object alive. The
 * constructor starts the monitor first, because the bridge's listener callback needs it, then the
 * bridge, then installs the handler.
 */
#include "ui/DesktopAccessibility.h"

#include "ui/Accessibility.h"
#include "ui/AtSpiBridge.h"
#include "ui/ScreenReaderStatusMonitor.h"

namespace ui {

DesktopAccessibility::DesktopAccessibility(std::shared_ptr<Window> window,
                                           std::function<Rect(const Rect&)> toScreen)
    : status_(ScreenReaderStatusMonitor::start()) {
  AtSpiBridge::Options options{"Zub", std::move(toScreen), {}};
  // The bridge, once made, for its own listeners' callback.
  auto made = std::make_shared<std::weak_ptr<AtSpiBridge>>();
  // `made` is still empty while the bridge starts, so a change heard that early refreshes the
  // status and leaves the bridge unasked.
  options.listenersChanged = [weak = std::weak_ptr<ScreenReaderStatusMonitor>(status_), made] {
    auto status = weak.lock();
    if (!status) return;
    status->refresh();
    if (auto bridge = made->lock()) status->setScreenReaderOnBus(bridge->hasScreenReader());
  };
  bridge_ = AtSpiBridge::start(std::move(window), std::move(options));
  *made = bridge_;
  Accessibility::setAnnouncementHandler(
      [weak = std::weak_ptr<AtSpiBridge>(bridge_)](const std::string& text,
                                                   Accessibility::Politeness politeness) {
        if (auto bridge = weak.lock()) {
          bridge->announce(text, politeness == Accessibility::Politeness::Assertive);
        }
      });
}

void DesktopAccessibility::setWindowActive(bool active) {
  if (bridge_) bridge_->setWindowActive(active);
}

// The handler is kept by Accessibility, not by this object, so it has to be withdrawn here.
DesktopAccessibility::~DesktopAccessibility() { Accessibility::setAnnouncementHandler(nullptr); }

KeyVerdictQueue::Ask DesktopAccessibility::keyScreener() const {
  return [weak = std::weak_ptr<AtSpiBridge>(bridge_)](const AccessibleKeyEvent& key,
                                                      std::function<void(bool)> verdict) {
    if (auto bridge = weak.lock()) {
      bridge->offerKey(key, std::move(verdict));
    } else {
      // With the bridge gone the asker still gets an answer: the key is not consumed.
      verdict(false);
    }
  };
}

}  // namespace ui
