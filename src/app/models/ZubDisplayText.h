#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "app/models/_ZubDisplayText.h"
#include "platform/Url.h"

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
};
