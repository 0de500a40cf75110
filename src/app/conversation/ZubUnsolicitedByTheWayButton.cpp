/*
 * Builds a bubble button around rendered HTML text and handles taps on it and on its links. The
 * factory lays the text out first, because the button's height and the chevron's place both follow
 * from the measured text height. The text view asks the button for a view over each link; that
 * view carries the URL and identifier which linkPushed reads back to colour the link, schedule the
 * restore and route the URL.
 */
#include "app/conversation/ZubUnsolicitedByTheWayButton.h"

#include <cmath>

#include "app/conversation/ZubAnswerTextView.h"
#include "app/conversation/ZubConversationLinkRouter.h"
#include "app/conversation/ZubLinkColours.h"
#include "app/models/ZubByTheWay.h"
#include "platform/RunLoop.h"
#include "platform/WeakCall.h"
#include "ui/Image.h"
#include "ui/text/HtmlRenderOptions.h"
#include "ui/text/HtmlRenderer.h"
#include "ui/text/LinkButton.h"

namespace {

std::shared_ptr<ui::Image> bubbleArt(const char* name) {
  // Missing art gives a null background instead of a call on a null image.
  auto art = ui::Image::named(name);
  return art ? art->stretchable(64, 20) : nullptr;
}

}  // namespace

// A text 35 points high gives 17.5 + 11 = 28.5, so 29; one 18 points high gives exactly 20.
double ZubUnsolicitedByTheWayButton::chevronYForTextHeight(double textHeight) {
  return static_cast<double>(
      std::ceil(static_cast<float>(textHeight) * 0.5f + static_cast<float>(kChevronOffset)));
}

std::shared_ptr<ZubUnsolicitedByTheWayButton>
ZubUnsolicitedByTheWayButton::buttonForUnsolicitedByTheWay(
    const std::shared_ptr<ZubByTheWay>& item) {
  // The button must already be owned by a shared_ptr here: shared_from_this below would throw
  // inside the constructor.
  auto button = std::make_shared<ZubUnsolicitedByTheWayButton>(ui::Rect(0, 0, kWidth, 0));
  button->setBtw(item);
  // A null item still gives a button, with empty text, no chevron and no touches.
  bool actionable = item && isActionable(*item);
  double width = actionable ? kActionableTextWidth : kTextWidth;
  ui::StyledText text = ui::HtmlRenderer::styledText(item ? item->text().value_or("") : "",
                                                     ZubAnswerTextView::renderOptions());
  // The width is fixed before measuring since it decides the wrapping. Beside a chevron the text
  // ends at 11 + 255 = 266, 5 points short of the chevron's 271.
  auto textView = std::make_shared<ui::StyledTextView>(ui::Rect(kTextX, kTextY, width, 0));
  textView->setBackgroundColor(ui::Color::clear());
  textView->setOpaque(false);
  textView->setStyledText(text);
  textView->setDelegate(
      std::static_pointer_cast<ZubUnsolicitedByTheWayButton>(button->shared_from_this()));
  // Read after the styled text is set. With 18 points of text the button is 53 high: 21 above the
  // text and 14 below.
  double textHeight = textView->textFrame().height();
  textView->setFrame(ui::Rect(kTextX, kTextY, width, textHeight));
  button->textView_ = textView;
  button->addSubview(textView);
  button->setFrame(ui::Rect(0, 0, kWidth, textHeight + kExtraHeight));
  button->setAccessibilityLabel(text.string());
  if (actionable) {
    // The target is weak, so the button does not keep itself alive through its own action.
    std::weak_ptr<ZubUnsolicitedByTheWayButton> weak = button;
    button->addTarget(weak, &ZubUnsolicitedByTheWayButton::tapped, ui::ControlEventTouchUpInside);
    auto chevron = std::make_shared<ui::ImageView>(ui::Image::named("chevron-inverse"));
    chevron->setHighlightedImage(ui::Image::named("chevron-inverse-highlight"));
    ui::Rect frame = chevron->frame();
    chevron->setFrame(
        ui::Rect(kChevronX, chevronYForTextHeight(textHeight), frame.width(), frame.height()));
    button->chevron_ = chevron;
    button->addSubview(chevron);
  } else {
    button->setUserInteractionEnabled(false);
  }
  return button;
}

ZubUnsolicitedByTheWayButton::ZubUnsolicitedByTheWayButton(const ui::Rect& frame)
    : ZubByTheWayButton(frame) {
  setAdjustsImageWhenHighlighted(false);
  setBackgroundImage(bubbleArt("answer-background"), ui::ControlStateNormal);
  setBackgroundImage(bubbleArt("answer-background-highlight"), ui::ControlStateHighlighted);
}

ZubUnsolicitedByTheWayButton::~ZubUnsolicitedByTheWayButton() {
  // Without this a restore still pending would stay in the main loop after the button is gone.
  if (restore_) restore_->cancel();
}

void ZubUnsolicitedByTheWayButton::tapped(ui::Control& sender) {
  (void)sender;
  handleTap();
}

std::shared_ptr<ui::View> ZubUnsolicitedByTheWayButton::viewForLink(ui::StyledTextView& view,
                                                                    const platform::Url& url,
                                                                    const std::string& identifier,
                                                                    const ui::Rect& frame) {
  (void)view;
  auto link = std::make_shared<ui::LinkButton>(frame);
  link->setUrl(url);
  link->setGuid(identifier);
  // A short or low link can still be hit: its touch area is at least 25 by 25 points.
  link->setMinimumHitSize({kLinkMinimumHitSide, kLinkMinimumHitSide});
  std::weak_ptr<ZubUnsolicitedByTheWayButton> weak =
      std::static_pointer_cast<ZubUnsolicitedByTheWayButton>(shared_from_this());
  link->addTarget(weak, &ZubUnsolicitedByTheWayButton::linkPushed, ui::ControlEventTouchUpInside);
  return link;
}

void ZubUnsolicitedByTheWayButton::linkPushed(ui::Control& sender) {
  auto* link = dynamic_cast<ui::LinkButton*>(&sender);
  if (!link) return;
  platform::Url url = link->url();
  showActiveLinkForGUID(link->guid());
  // A second link tapped before the first restore is due gets its full time; the earlier task
  // would otherwise reset its colour too soon.
  if (restore_) restore_->cancel();
  std::weak_ptr<ZubUnsolicitedByTheWayButton> weak =
      std::static_pointer_cast<ZubUnsolicitedByTheWayButton>(shared_from_this());
  restore_ = platform::RunLoop::main().postAfter(
      ZubLinkColours::kActiveLinkDuration,
      platform::weakCall(weak, &ZubUnsolicitedByTheWayButton::restoreAttributes));
  // Routed last, when the restore is already scheduled, so the colours come back whatever screen
  // the link leads to.
  ZubConversationLinkRouter::openURL(url);
}

void ZubUnsolicitedByTheWayButton::showActiveLinkForGUID(
    const std::optional<std::string>& identifier) {
  ZubLinkColours::showActiveLink(*this, identifier);
}

void ZubUnsolicitedByTheWayButton::restoreAttributes() { ZubLinkColours::restore(*this); }
