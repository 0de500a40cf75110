/*
 * Holds the loaded answers and the unsolicited items, and maps them to table sections and rows. An
 * answer's section is a header, its visible list rows and a footer, and the newest one gains a
 * last row when there are unsolicited items; without answers those items get a section of their
 * own. Row counts, row kinds and snapshots all rest on the footer's index, which is cached by
 * answer id. Whoever changes an answer must therefore call answerChanged before asking for rows
 * again.
 */
#include "app/conversation/ZubConversationModel.h"

#include <algorithm>
#include <string>

#include "app/models/ZubAnswer.h"
#include "app/models/ZubByTheWay.h"
#include "platform/StringTable.h"

// A lone entity of an "answer" gets no list, while a "command-" template lists even one; other
// templates have no list at all.
bool ZubConversationModel::hasListItemsForAnswer(ZubAnswer& answer) {
  size_t count = answer.answerEntitiesSet().count();
  std::string templateName = answer.template_().value_or("");
  if (templateName == "answer") return count >= 2;
  if (templateName.rfind("command-", 0) == 0) return count >= 1;
  return false;
}

size_t ZubConversationModel::visibleListItemsForAnswer(ZubAnswer& answer) {
  if (!hasListItemsForAnswer(answer)) return 0;
  size_t count = answer.answerEntitiesSet().count();
  // With 8 entities, a collapsed answer that has a widget shows 5 rows, and an expanded one or one
  // without a widget shows 8. Exactly 5 entities are shown in full either way.
  if (count >= 6 && !answer.isExpanded() && answer.widget() != ZubWidgetNone) return 5;
  return count;
}

void ZubConversationModel::setLoadedAnswers(std::vector<std::shared_ptr<ZubAnswer>> answers) {
  answers_ = std::move(answers);
  // The same ids may come back with different contents, so no cached footer index is carried over.
  footerRows_.clear();
  loaded_ = true;
}

void ZubConversationModel::clear() {
  answers_.clear();
  footerRows_.clear();
  unsolicitedByTheWays_.clear();
  loaded_ = false;
}

std::optional<size_t> ZubConversationModel::indexOfAnswer(const platform::ObjectID& id) const {
  for (size_t i = 0; i < answers_.size(); ++i) {
    if (answers_[i]->objectID() == id) return i;
  }
  return std::nullopt;
}

bool ZubConversationModel::holdsByTheWay(const platform::ObjectID& id) const {
  return std::any_of(unsolicitedByTheWays_.begin(), unsolicitedByTheWays_.end(),
                     [&](const auto& item) { return item->objectID() == id; });
}

void ZubConversationModel::appendAnswer(std::shared_ptr<ZubAnswer> answer) {
  if (answer) answers_.push_back(std::move(answer));
}

std::shared_ptr<ZubAnswer> ZubConversationModel::removeOldestAnswer() {
  if (answers_.empty()) return nullptr;
  // This copy keeps the answer alive past the erase, for the cache key and for the caller.
  std::shared_ptr<ZubAnswer> oldest = answers_.front();
  answers_.erase(answers_.begin());
  footerRows_.erase(oldest->objectID());
  return oldest;
}

void ZubConversationModel::removeAnswerAt(size_t index) {
  if (index >= answers_.size()) return;
  // Must come before the erase below, after which the index names the next answer or none.
  footerRows_.erase(answers_[index]->objectID());
  answers_.erase(answers_.begin() + static_cast<long>(index));
}

void ZubConversationModel::appendByTheWay(std::shared_ptr<ZubByTheWay> item) {
  if (item) unsolicitedByTheWays_.push_back(std::move(item));
}

void ZubConversationModel::removeAllByTheWays() { unsolicitedByTheWays_.clear(); }

size_t ZubConversationModel::numberOfSections() const {
  if (!answers_.empty()) return answers_.size();
  return unsolicitedByTheWays_.empty() ? 0 : 1;
}

size_t ZubConversationModel::numberOfRowsInSection(size_t section) const {
  if (answers_.empty()) return section == 0 && !unsolicitedByTheWays_.empty() ? 1 : 0;
  if (section >= answers_.size()) return 0;
  // The footer is the last content row, so its index plus one is the count. An answer with 3 list
  // rows has its header at 0, list at 1 to 3 and footer at 4: 5 rows, or 6 with the items row.
  size_t rows = footerRowInSection(section) + 1;
  if (section + 1 == answers_.size() && !unsolicitedByTheWays_.empty()) ++rows;
  return rows;
}

size_t ZubConversationModel::footerRowForAnswer(ZubAnswer& answer) {
  return hasListItemsForAnswer(answer) ? visibleListItemsForAnswer(answer) + 1 : 1;
}

size_t ZubConversationModel::footerRowInSection(size_t section) const {
  // There is no bounds check here; callers make sure that the section holds an answer.
  ZubAnswer& answer = *answers_[section];
  // Counts only when the id is new to the cache. Until answerChanged is called, a modified answer
  // thus still reports its earlier footer index, which lets a snapshot describe the rows the table
  // is showing.
  auto [entry, added] = footerRows_.try_emplace(answer.objectID());
  if (added) entry->second = footerRowForAnswer(answer);
  return entry->second;
}

void ZubConversationModel::answerChanged(const platform::ObjectID& id) { footerRows_.erase(id); }

ZubConversationRowKind ZubConversationModel::kindOfRow(ui::IndexPath path) const {
  std::shared_ptr<ZubAnswer> answer = answerInSection(path.section);
  // No answer in the section means the section of the items alone, whose single row is theirs.
  if (!answer) return ZubConversationRowKind::ByTheWay;
  if (path.row == 0) return ZubConversationRowKind::Header;
  size_t footer = footerRowInSection(path.section);
  if (path.row < footer) return ZubConversationRowKind::List;
  if (path.row == footer) return ZubConversationRowKind::Footer;
  return ZubConversationRowKind::ByTheWay;
}

std::shared_ptr<ZubAnswer> ZubConversationModel::answerInSection(size_t section) const {
  return section < answers_.size() ? answers_[section] : nullptr;
}

std::optional<ui::IndexPath> ZubConversationModel::byTheWayRow() const {
  if (unsolicitedByTheWays_.empty()) return std::nullopt;
  // Cannot wrap: with items present there is at least one section, and its last row is theirs.
  size_t section = numberOfSections() - 1;
  return ui::IndexPath{section, numberOfRowsInSection(section) - 1};
}

ZubConversationModel::Snapshot ZubConversationModel::snapshot() const {
  Snapshot snapshot;
  size_t sections = numberOfSections();
  for (size_t s = 0; s < sections; ++s) {
    // A default id marks the section of the items alone; ZubConversationBatch recognises it by its
    // being empty.
    snapshot.sections.push_back(s < answers_.size() ? answers_[s]->objectID()
                                                    : platform::ObjectID());
    snapshot.rows.push_back(numberOfRowsInSection(s));
  }
  snapshot.hasByTheWayRow = !unsolicitedByTheWays_.empty();
  return snapshot;
}

bool ZubConversationModel::showsQuestionInSection(size_t section) const {
  auto answer = answerInSection(section);
  if (!answer) return false;
  // The greeting's request text is hidden only in the first section and while no more than
  // kMaximumAnswers are held. A missing input text is compared as an empty string.
  bool isWelcome =
      section == 0 && answers().size() <= kMaximumAnswers &&
      answer->inputText().value_or("") == platform::StringTable::localizedString("WELCOME_REQUEST");
  return !isWelcome;
}

bool ZubConversationModel::offersFeedbackInSection(size_t section) const {
  auto answer = answerInSection(section);
  // Feedback is offered on the newest answer alone, until it has been sent, and not while that
  // answer is the only one.
  return answer && section + 1 == answers().size() && !answer->isFeedbackSentValue() &&
         answers().size() > 1;
}
