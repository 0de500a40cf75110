/*
 * Keeps one process-wide record of the screen reader flag, the announcements and their handler,
 * which the static methods read and change.
 */
#include "ui/Accessibility.h"

#include "platform/NotificationCenter.h"

namespace ui {
namespace {

struct State {
  bool running = false;
  Accessibility::AnnouncementHandler handler;
  std::vector<std::string> announcements;
};

State& state() {
  static State* s = new State();  // lives as long as the process
  return *s;
}

}  // namespace

bool Accessibility::isScreenReaderRunning() { return state().running; }

void Accessibility::setScreenReaderRunning(bool running) {
  if (state().running == running) return;
  // Stored before posting, so an observer that asks isScreenReaderRunning sees the new value.
  // Setting the same value again posts nothing.
  state().running = running;
  platform::NotificationCenter::defaultCenter().post(kScreenReaderStatusChangedNotification);
}

void Accessibility::announce(const std::string& text, Politeness politeness) {
  // Recorded whether or not a reader runs or a handler is set; the list grows until
  // clearAnnouncements.
  state().announcements.push_back(text);
  if (state().handler) state().handler(text, politeness);
}

void Accessibility::setAnnouncementHandler(AnnouncementHandler handler) {
  state().handler = std::move(handler);
}

const std::vector<std::string>& Accessibility::announcements() { return state().announcements; }

void Accessibility::clearAnnouncements() { state().announcements.clear(); }

}  // namespace ui
