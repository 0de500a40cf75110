#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/conversation/ZubByTheWayButton.h"
#include "platform/Task.h"
#include "ui/ImageView.h"
#include "ui/text/StyledTextView.h"

class ZubByTheWay;

// The button of one unsolicited by-the-way item in the conversation: the item's HTML text on an
// answer bubble, 304 points wide and 35 points taller than its text, with a chevron at the right
// when a tap does something (ZubByTheWayButton::isActionable). An item that does nothing takes
// no touches at all, not even on links in its text. A link in the text is followed on its own:
// it turns white (the other links grey-black) for ZubLinkColours::kActiveLinkDuration, and goes
// to the main screen's link routing. Main loop only.
//
//   auto button = ZubUnsolicitedByTheWayButton::buttonForUnsolicitedByTheWay(item);
//   button->setFrame(ui::Rect(8, y, 304, button->height()));
class ZubUnsolicitedByTheWayButton : public ZubByTheWayButton {
 public:
  static constexpr double kWidth = 304;
  // The text's width beside a chevron, and without one.
  static constexpr double kActionableTextWidth = 255;
  static constexpr double kTextWidth = 272;
  static constexpr double kTextX = 11;
  static constexpr double kTextY = 21;
  // The bubble's height beyond its text.
  static constexpr double kExtraHeight = 35;
  static constexpr double kChevronX = 271;
  static constexpr double kChevronOffset = 11;
  static constexpr double kLinkMinimumHitSide = 25;

  static std::shared_ptr<ZubUnsolicitedByTheWayButton> buttonForUnsolicitedByTheWay(
      const std::shared_ptr<ZubByTheWay>& item);
  // The chevron's top for a text `textHeight` points high: half of it plus 11, rounded up to a
  // whole point (computed in single precision).
  static double chevronYForTextHeight(double textHeight);

  explicit ZubUnsolicitedByTheWayButton(const ui::Rect& frame);
  ~ZubUnsolicitedByTheWayButton() override;

  double height() const { return frame().height(); }
  // The rendered text, and the chevron (nullptr for an item a tap does nothing for).
  const std::shared_ptr<ui::StyledTextView>& textView() const { return textView_; }
  const std::shared_ptr<ui::ImageView>& chevronView() const { return chevron_; }

  // Link colours while a link is followed (ZubLinkColours), and back.
  void showActiveLinkForGUID(const std::optional<std::string>& identifier);
  void restoreAttributes();
  // A link button of the text was tapped.
  void linkPushed(ui::Control& sender);

  // ui::StyledTextViewDelegate: a link button over each link.
  std::shared_ptr<ui::View> viewForLink(ui::StyledTextView& view, const platform::Url& url,
                                        const std::string& identifier,
                                        const ui::Rect& frame) override;

 private:
  void tapped(ui::Control& sender);

  std::shared_ptr<ui::StyledTextView> textView_;
  std::shared_ptr<ui::ImageView> chevron_;
  // The pending restore of the link colours; cancelled when the button goes.
  platform::TaskHandle restore_;
};
