/*
 * Selection rests on one lookup: linkOfListRow turns a list row into its entity's title link.
 * maySelect uses it to refuse rows of an "answer" list that lead nowhere, and listOpensWebPage
 * runs it over the whole list.
 */
#include "app/conversation/ZubConversationRowSelection.h"

#include "app/cells/ZubEntityImageText.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubTitle.h"

namespace {

bool isAnswerList(ZubAnswer& answer) { return answer.template_().value_or("") == "answer"; }

}  // namespace

bool ZubConversationRowSelection::maySelect(ZubAnswer& answer, ZubConversationRowKind kind,
                                            size_t row) {
  switch (kind) {
    case ZubConversationRowKind::Header:
    case ZubConversationRowKind::Footer:
      return answer.isSelectable();
    case ZubConversationRowKind::List:
      return !isAnswerList(answer) || linkOfListRow(answer, row).has_value();
    case ZubConversationRowKind::ByTheWay:
      break;
  }
  return true;
}

std::optional<std::string> ZubConversationRowSelection::linkOfListRow(ZubAnswer& answer,
                                                                      size_t row) {
  // Row 0 is the header, so list row 3 shows entities[2]. Refusing 0 here also keeps the unsigned
  // row - 1 below from wrapping round to a huge index.
  if (!isAnswerList(answer) || row == 0) return std::nullopt;
  auto entities = answer.answerEntities();
  if (row - 1 >= entities.size() || !entities[row - 1]) return std::nullopt;
  auto title = entities[row - 1]->title();
  std::optional<std::string> link = title ? title->link() : std::nullopt;
  if (!link || link->empty()) return std::nullopt;
  return link;
}

bool ZubConversationRowSelection::listOpensWebPage(ZubAnswer& answer) {
  size_t rows = answer.answerEntities().size();
  for (size_t row = 1; row <= rows; ++row) {
    std::optional<std::string> link = linkOfListRow(answer, row);
    // A link that is no web address still makes its row selectable, but does not count here.
    if (link && ZubEntityImageText::webURL(*link)) return true;
  }
  return false;
}
