#include "app/models/ZubDisplayText.h"

#include "app/models/ZubDisplayTextEntity.h"
#include "app/models/ZubReplyValues.h"

void ZubDisplayText::populateFromResultDictionary(const nlohmann::json& displayText) {
  setLink(ZubReplyValues::string(displayText, "url"));
  setText(ZubReplyValues::string(displayText, "text"));
  std::optional<std::string> identifier = ZubReplyValues::string(displayText, "obid");
  setObid(identifier);
  setLevelValue(static_cast<int16_t>(ZubReplyValues::integer(displayText, "level").value_or(0)));
  if (!identifier) return;
  auto context = managedObjectContext();
  if (!context) return;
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
