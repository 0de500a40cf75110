#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ui {

// The screen reader's state as the application sees it: whether one runs, and announcements
// made to it. Linux has no such reader wired in, so the flag is off unless set (by tests, or a
// future bridge); announcements are kept and passed to the handler. Main loop only.
class Accessibility {
 public:
  // Posted through the notification centre when the running flag changes.
  static constexpr const char* kScreenReaderStatusChangedNotification =
      "ZubScreenReaderStatusChangedNotification";

  // How an announcement breaks in: Polite waits for what the reader is saying; Assertive (an
  // error) is said at once.
  enum class Politeness { Polite, Assertive };

  static bool isScreenReaderRunning();
  static void setScreenReaderRunning(bool running);
  // Speaks `text` through the screen reader, when one runs.
  static void announce(const std::string& text, Politeness politeness = Politeness::Polite);
  // Receives every announcement (nullptr: none).
  using AnnouncementHandler = std::function<void(const std::string& text, Politeness politeness)>;
  static void setAnnouncementHandler(AnnouncementHandler handler);
  // The announcements made so far (for tests); clearAnnouncements empties the list.
  static const std::vector<std::string>& announcements();
  static void clearAnnouncements();
};

}  // namespace ui
