#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/conversation/ZubConversationModel.h"

class ZubAnswer;

// Which rows of an answer's section the user may select, and what a selected list row opens.
// The header and footer rows only of a local answer (it is selectable); a list row of an "answer"
// list only when its entity's title has a link; every other row. Main loop only (the answer is
// the main context's).
class ZubConversationRowSelection {
 public:
  static bool maySelect(ZubAnswer& answer, ZubConversationRowKind kind, size_t row);
  // The title link of the entity of list row `row` (1 and up) of an "answer" list; nothing for
  // other rows, other lists and titles without a link.
  static std::optional<std::string> linkOfListRow(ZubAnswer& answer, size_t row);
  // Whether a list row of the answer opens a web page (its title link is an http(s) address).
  static bool listOpensWebPage(ZubAnswer& answer);
};
