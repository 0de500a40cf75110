/*
 * Fills a title or subtitle line from a reply and builds the view that shows it. The same test,
 * showsAsLink, picks between a button and a label, so a line's look follows from its stored link
 * and obid. A tap on the button comes back to handleTap, which passes the result of tapURL on to
 * the link handler.
 */
#include "app/models/ZubDisplayText.h"

#include <algorithm>
#include <cstdint>

#include "app/ZubColors.h"
#include "app/ZubURLHandler.h"

#include "app/models/ZubDisplayTextEntity.h"
#include "app/models/ZubReplyValues.h"
#include "ui/Button.h"
#include "ui/Label.h"

void ZubDisplayText::populateFromResultDictionary(const nlohmann::json& displayText) {
  setLink(ZubReplyValues::string(displayText, "url"));
  setText(ZubReplyValues::string(displayText, "text"));
  std::optional<std::string> identifier = ZubReplyValues::string(displayText, "obid");
  setObid(identifier);
  // A missing or non-numeric level is stored as 0.
  setLevelValue(static_cast<int16_t>(ZubReplyValues::integer(displayText, "level").value_or(0)));
  if (!identifier) return;
  auto context = managedObjectContext();
  if (!context) return;
  // The entity gets the line's obid as its id and points back to this line, which must already be
  // owned by a shared pointer for that.
  auto derived = std::dynamic_pointer_cast<ZubDisplayTextEntity>(
      context->insertNewObject(ZubDisplayTextEntity::entityName()));
  if (!derived) return;
  derived->setId(*identifier);
  derived->setDisplayText(std::static_pointer_cast<ZubDisplayText>(shared_from_this()));
}

bool ZubDisplayText::showsAsLink(bool linksWanted) {
  return linksWanted && (link().has_value() || obid().has_value());
}

std::optional<platform::Url> ZubDisplayText::tapURL() {
  std::optional<std::string> text = link();
  if (!text) return std::nullopt;
  platform::Result<platform::Url> url = platform::Url::parse(*text);
  // The scheme comes from the parsed link, but the replacement works on the stored text, so the
  // result is parsed again: "tel:1+2" becomes "tel:1%202". A failure of either parse gives
  // nothing.
  if (url && url->scheme() == "tel") {
    std::string escaped;
    for (char c : *text) {
      if (c == '+') {
        escaped += "%20";
      } else {
        escaped += c;
      }
    }
    url = platform::Url::parse(escaped);
  }
  if (!url) return std::nullopt;
  return *url;
}

std::shared_ptr<ui::View> ZubDisplayText::viewWithColor(const ui::Color& color,
                                                        const ui::Color& highlightedColor,
                                                        const ui::Color& backgroundColor,
                                                        double size, double lineHeight,
                                                        unsigned numberOfLines, double width,
                                                        ui::Point position, bool withLinks) {
  std::string title = text().value_or("");
  // Held at INT32_MAX so that a huge unsigned count does not turn negative in the cast.
  int lines = static_cast<int>(std::min<unsigned>(numberOfLines, INT32_MAX));
  ui::LineBreakMode mode =
      lines != 0 ? ui::LineBreakMode::TruncateTail : ui::LineBreakMode::WordWrap;
  ui::Font font = ui::Font::systemFont(size);
  ui::Rect frame(position.x, position.y, width, lineHeight);

  if (showsAsLink(withLinks)) {
    auto button = std::make_shared<ui::Button>(frame, ui::ButtonType::Custom);
    // The button is given a weak pointer, so a view that is still on screen does not keep the
    // record alive.
    std::weak_ptr<ZubDisplayText> target =
        std::static_pointer_cast<ZubDisplayText>(shared_from_this());
    button->addTarget(target, &ZubDisplayText::handleTap, ui::ControlEventTouchUpInside);
    button->setTitle(title, ui::ControlStateNormal);
    button->setTitleColor(ZubColors::zubBlueColor(), ui::ControlStateNormal);
    button->setTitleColor(ui::Color::white(), ui::ControlStateHighlighted);
    button->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
    button->setBackgroundColor(backgroundColor);
    button->setTitleFont(font);
    button->titleLabel()->setNumberOfLines(lines);
    button->titleLabel()->setLineBreakMode(mode);
    // The button shrinks to its title so that the empty space beside a short line is not tappable:
    // with a width of 200, a title 80 wide gives 80 and one 260 wide gives 200.
    if (lines == 1) {
      button->sizeToFit();
      button->setFrame(
          ui::Rect(position.x, position.y, std::min(button->frame().width(), width), lineHeight));
    } else {
      // The huge height leaves the measurement bounded by the width alone.
      double fitted = button->titleLabel()->sizeThatFits({width, 1e9}).height;
      button->setFrame(ui::Rect(position.x, position.y, width, fitted));
    }
    // Added to the traits already there, so the button keeps its own.
    button->setAccessibilityTraits(button->accessibilityTraits() | ui::AccessibilityTraitLink);
    return button;
  }

  auto label = std::make_shared<ui::Label>(frame);
  label->setText(title);
  label->setNumberOfLines(lines);
  label->setBackgroundColor(backgroundColor);
  label->setFont(font);
  label->setTextColor(color);
  label->setHighlightedTextColor(highlightedColor);
  label->setLineBreakMode(mode);
  // Comes last because the text, font and line settings decide the size. Any other line count
  // keeps the given frame.
  if (lines == 0) label->sizeToFit();
  return label;
}

void ZubDisplayText::handleTap(ui::Control& sender) {
  (void)sender;
  // A line that shows as a link only for its obid ends here.
  if (!link()) return;
  if (auto handler = ZubURLHandler::shared()) handler->handleURL(tapURL());
}
