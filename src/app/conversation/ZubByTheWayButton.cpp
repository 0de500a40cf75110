/*
 * Makes a by-the-way bubble act as one button. hitTest leaves links in the text their own touches
 * and claims the other hits for the button, and handleTap turns a tap into an opened URL or a
 * question passed to the sender.
 */
#include "app/conversation/ZubByTheWayButton.h"

#include "app/conversation/ZubConversationLinkRouter.h"
#include "app/models/ZubByTheWay.h"
#include "platform/UnicodeWhitespace.h"
#include "ui/text/LinkButton.h"

bool ZubByTheWayButton::isActionable(ZubByTheWay& item) {
  return item.url().has_value() || item.question().has_value();
}

void ZubByTheWayButton::handleTap() {
  if (!btw_) return;
  std::string url = btw_->url().value_or("");
  if (!url.empty()) {
    // A non-empty URL settles the tap: if it cannot be parsed nothing happens, and the question is
    // not asked in its place.
    platform::Result<platform::Url> parsed = platform::Url::parse(url);
    if (parsed) ZubConversationLinkRouter::openURL(parsed.value());
    return;
  }
  // An empty (or blank) question asks nothing: the service would only answer that it heard none.
  std::optional<std::string> question = btw_->question();
  // Trimming serves only the test; the question is sent with its spaces as they are.
  if (question && !platform::UnicodeWhitespace::trim(*question).empty()) {
    askQuestion(*question, ZubQueryTypeBTW);
  }
}

void ZubByTheWayButton::askQuestion(const std::string& question, ZubQueryType type) const {
  if (questionSender_) questionSender_(question, type);
}

std::shared_ptr<ui::View> ZubByTheWayButton::hitTest(ui::Point point, const ui::Event* event) {
  std::shared_ptr<ui::View> hit = ZubTableCellButton::hitTest(point, event);
  if (!hit) return nullptr;
  if (std::dynamic_pointer_cast<ui::LinkButton>(hit)) return hit;
  return shared_from_this();
}
