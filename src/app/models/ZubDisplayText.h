#pragma once

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/models/_ZubDisplayText.h"
#include "platform/Url.h"

namespace ui {
class Color;
class Control;
class View;
struct Point;
}  // namespace ui

// A title or subtitle line of an entity. Thread of its context.
class ZubDisplayText : public _ZubDisplayText {
 public:
  // Fills `link`, `text`, `obid` and `level` from a reply's display-text object. An "obid"
  // string (even an empty one) also makes the "DisplayTextEntity" the line stands for.
  void populateFromResultDictionary(const nlohmann::json& displayText);

  // Whether the line shows as a tappable link: links are wanted and the line has a `link` or,
  // failing that, an `obid` (an empty one counts). Otherwise it shows as plain text.
  bool showsAsLink(bool linksWanted);
  // Where a tap on the line leads: the URL of `link`, with every "+" of a "tel" link written
  // "%20". Nothing when there is no link (a tap then does nothing) or when the link is no URL.
  std::optional<platform::Url> tapURL();

  // A new view showing `text` at `position`, `width` wide, for the caller to add. When the line
  // shows as a link (showsAsLink(withLinks)) it is a button in the link colour (white while
  // pressed) on `backgroundColor` whose tap calls handleTap; `color` and `highlightedColor` are
  // not used then. With one line the button is as wide as its title (at most `width`) and
  // `lineHeight` high; otherwise `width` wide and as high as the title wrapped at `width`.
  // Otherwise it is a label in `color` (`highlightedColor` while highlighted), `width` by
  // `lineHeight`, or sized to its wrapped text when `numberOfLines` is 0. `numberOfLines` 0 means
  // unlimited (wrapping by word); any other count truncates at the tail. Main loop only.
  std::shared_ptr<ui::View> viewWithColor(const ui::Color& color, const ui::Color& highlightedColor,
                                          const ui::Color& backgroundColor, double size,
                                          double lineHeight, unsigned numberOfLines, double width,
                                          ui::Point position, bool withLinks);
  // The link button's action: hands tapURL() to the main screen's link routing (ZubURLHandler);
  // nothing happens when the line has no link. `sender` is not used. Main loop only.
  void handleTap(ui::Control& sender);
};
