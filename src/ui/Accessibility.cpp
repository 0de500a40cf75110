#include "ui/Accessibility.h"

#include "platform/NotificationCenter.h"

namespace ui {
namespace {

struct State {
  bool running = false;
  std::function<void(const std::string&)> handler;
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
  state().running = running;
  platform::NotificationCenter::defaultCenter().post(kScreenReaderStatusChangedNotification);
}

void Accessibility::announce(const std::string& text) {
  state().announcements.push_back(text);
  if (state().handler) state().handler(text);
}

void Accessibility::setAnnouncementHandler(std::function<void(const std::string&)> handler) {
  state().handler = std::move(handler);
}

const std::vector<std::string>& Accessibility::announcements() { return state().announcements; }

void Accessibility::clearAnnouncements() { state().announcements.clear(); }

}  // namespace ui
