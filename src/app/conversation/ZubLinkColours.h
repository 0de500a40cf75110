#pragma once

#include <optional>
#include <string>

namespace ui {
class View;
}  // namespace ui

// The colours of the links of a rendered text while one of them is being followed: the followed
// link white and the others grey-black, so only the pressed link stands out; afterwards every
// link blue again. Applies to every styled text view directly inside the given view (an answer's
// text container, a by-the-way button). Main loop only.
//
//   ZubLinkColours::showActiveLink(*container, button.guid());
//   ...0.2 seconds later: ZubLinkColours::restore(*container);
class ZubLinkColours {
 public:
  // How long a followed link stays white.
  static constexpr double kActiveLinkDuration = 0.2;

  // Every link whose identifier is `identifier` white, the others grey-black; without an
  // identifier every link white.
  static void showActiveLink(ui::View& container, const std::optional<std::string>& identifier);
  // Every link blue.
  static void restore(ui::View& container);
};
