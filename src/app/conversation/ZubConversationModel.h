#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/store/ObjectID.h"
#include "ui/IndexPath.h"

class ZubAnswer;
class ZubByTheWay;

// The kinds of row an answer's section holds, top to bottom.
enum class ZubConversationRowKind { Header, List, Footer, ByTheWay };

// What the conversation shows: the answers, oldest first, and the unsolicited by-the-way items
// (those of no answer), with the sections and rows they make. One section per answer; the items
// are one extra row at the end of the last section, or a section of their own while there is no
// answer. Main loop only (the objects are the main context's).
class ZubConversationModel {
 public:
  static constexpr size_t kMaximumAnswers = 100;

  // The sections and row counts at one moment: the key of each section (the answer's object id,
  // or an empty id for the section of the items alone) and whether the items' row exists.
  struct Snapshot {
    std::vector<platform::ObjectID> sections;
    std::vector<size_t> rows;
    bool hasByTheWayRow = false;
    // Whether `section` ends with the items' row.
    bool endsWithByTheWayRow(size_t section) const {
      return hasByTheWayRow && section + 1 == sections.size();
    }
  };

  // Two or more entities of an "answer" template, or one or more of a "command-" template.
  static bool hasListItemsForAnswer(ZubAnswer& answer);
  // The list rows shown: all entities, except 5 when there are 6 or more, the answer is not
  // expanded and it has a card.
  static size_t visibleListItemsForAnswer(ZubAnswer& answer);

  // Set once the answers were fetched; only clear() resets it.
  bool isLoaded() const { return loaded_; }
  // Replaces the answers (oldest first) and marks the model loaded.
  void setLoadedAnswers(std::vector<std::shared_ptr<ZubAnswer>> answers);
  // Empties answers and items and marks the model not loaded.
  void clear();

  const std::vector<std::shared_ptr<ZubAnswer>>& answers() const { return answers_; }
  const std::vector<std::shared_ptr<ZubByTheWay>>& unsolicitedByTheWays() const {
    return unsolicitedByTheWays_;
  }
  std::optional<size_t> indexOfAnswer(const platform::ObjectID& id) const;
  bool holdsByTheWay(const platform::ObjectID& id) const;
  void appendAnswer(std::shared_ptr<ZubAnswer> answer);
  // Removes and returns the oldest answer; null when there is none.
  std::shared_ptr<ZubAnswer> removeOldestAnswer();
  void removeAnswerAt(size_t index);
  void appendByTheWay(std::shared_ptr<ZubByTheWay> item);
  void removeAllByTheWays();
  // Forgets what the model remembers of the answer's rows: call it when the answer's list may
  // have changed (an update of the answer, or it was expanded or collapsed).
  void answerChanged(const platform::ObjectID& id);

  size_t numberOfSections() const;
  size_t numberOfRowsInSection(size_t section) const;
  // The kind of an existing row; ByTheWay for any row past the footer.
  ZubConversationRowKind kindOfRow(ui::IndexPath path) const;
  // The answer of a section; null for the section of the items alone or a section out of range.
  std::shared_ptr<ZubAnswer> answerInSection(size_t section) const;
  // Whether the section shows its question above the answer (not the welcome answer).
  bool showsQuestionInSection(size_t section) const;
  // Whether the section is the newest answer's, of more than one, with no feedback sent yet:
  // its footer keeps room for the feedback buttons.
  bool offersFeedbackInSection(size_t section) const;
  // The footer row of an answer's section.
  static size_t footerRowForAnswer(ZubAnswer& answer);
  // The items' row, when it exists.
  std::optional<ui::IndexPath> byTheWayRow() const;

  Snapshot snapshot() const;

 private:
  // The footer row of a section's answer, remembered per answer: working it out reads the
  // answer's entities and card, and a table update asks for it once per row.
  size_t footerRowInSection(size_t section) const;

  std::vector<std::shared_ptr<ZubAnswer>> answers_;
  mutable std::unordered_map<platform::ObjectID, size_t, platform::ObjectIDHash> footerRows_;
  std::vector<std::shared_ptr<ZubByTheWay>> unsolicitedByTheWays_;
  bool loaded_ = false;
};
