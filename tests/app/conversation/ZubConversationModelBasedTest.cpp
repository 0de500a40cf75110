/*
 * Applies a long pseudo-random series of store changes to a shown conversation and compares the
 * table with a small reference after each. A step picks a kind of change, writes it to the store,
 * makes the same change to the reference by hand and then checks errors, sections and row counts.
 * Changes that do not alter the number of rows leave the reference alone. The reference must be
 * updated in the order the view sees the changes, as the limit on answers and the clearing of
 * items depend on it.
 */
#include <algorithm>
#include <random>

#include "app/conversation/ConversationTestSupport.h"

namespace conversationtest {
namespace {

// What the conversation must show, kept apart from the view's own model: the answers oldest
// first (at most 100) with their list rows, and the unsolicited items.
struct Reference {
  struct Answer {
    platform::ObjectID id;
    size_t listRows = 0;
  };
  std::vector<Answer> answers;
  std::vector<platform::ObjectID> items;

  // Without answers, all the items together take one section with one row.
  size_t sections() const { return answers.empty() ? (items.empty() ? 0 : 1) : answers.size(); }
  size_t rows(size_t section) const {
    if (answers.empty()) return 1;
    bool last = section + 1 == answers.size();
    // Header and footer make two rows, and the items share a single one under the last answer. A
    // last answer with three list rows and two items has 2 + 3 + 1 = 6 rows.
    return 2 + answers[section].listRows + (last && !items.empty() ? 1 : 0);
  }
  void addAnswer(const platform::ObjectID& id, size_t entities, bool feedbackSent) {
    // A single entity makes no list: 0 or 1 entities give no rows, 3 give three.
    answers.push_back({id, entities >= 2 ? entities : 0});
    // The 101st answer pushes out the oldest one.
    if (answers.size() > 100) answers.erase(answers.begin());
    // A new answer sweeps away the collected items, unless it is marked as sent feedback.
    if (!feedbackSent) items.clear();
  }
  void removeAnswer(const platform::ObjectID& id) {
    // An id that is not there is ignored, so answers already pushed out, or the same id twice, do
    // no harm.
    std::erase_if(answers, [&](const Answer& a) { return a.id == id; });
  }
};

class ConversationModelBasedTest : public ConversationFixture {
 protected:
  void expectMatches(const Reference& reference, const std::string& step) {
    SCOPED_TRACE(step + " [" + conversation_->lastBatch().description() + "]");
    EXPECT_FALSE(conversation_->lastUpdateError()) << conversation_->lastUpdateError()->toString();
    expectTableMatchesDataSource();
    // Row counts are read only if the sections agree. A failure leaves just this function, so the
    // test has to look for it itself.
    ASSERT_EQ(table().numberOfSections(), reference.sections());
    for (size_t s = 0; s < reference.sections(); ++s) {
      EXPECT_EQ(table().numberOfRowsInSection(s), reference.rows(s)) << "section " << s;
    }
  }
};

TEST_F(ConversationModelBasedTest, EveryStoreChangeIsOneBatchTheStrictTableAccepts) {
  // The fixed seed repeats the same steps on every run with the same standard library; another
  // library may distribute the numbers differently.
  std::mt19937 random(20240611);
  // Gives 0 to n - 1. With n at 0 the subtraction would wrap to the largest value, so lists are
  // checked for being non-empty before picking from them.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  Reference reference;
  show();
  expectMatches(reference, "empty store");

  std::vector<platform::ObjectID> waiting;
  for (int step = 0; step < 160; ++step) {
    size_t kind = pick(9);
    std::string name;
    if (kind == 0) {
      name = "question queued";
      platform::ObjectID id;
      apply([&](auto moc) {
        id = addAnswer(moc, "Question " + std::to_string(step), false)->objectID();
      });
      reference.addAnswer(id, 0, false);
      waiting.push_back(id);
    } else if (kind == 1 && !waiting.empty()) {
      name = "question answered";
      platform::ObjectID id = waiting[pick(waiting.size())];
      // The answer is no longer waiting, but the reference stays as it is: its text changes, its
      // rows do not.
      std::erase(waiting, id);
      apply([&](auto moc) {
        auto answer = object<ZubAnswer>(moc, id);
        if (!answer || answer->isUnavailable()) return;
        answer->setReceived(nowSeconds());
        answer->setDisplayAnswer(std::string("Answered."));
      });
    } else if (kind == 2) {
      // From 0 to 3, which covers no entity, a single one without a list, and lists of two and
      // three.
      size_t entities = pick(4);
      bool feedbackSent = pick(3) == 0;
      name = "answer with " + std::to_string(entities) + " entities";
      platform::ObjectID id;
      apply([&](auto moc) {
        id = addAnswer(moc, "Asked " + std::to_string(step), true, entities, feedbackSent)
                 ->objectID();
      });
      reference.addAnswer(id, entities, feedbackSent);
    } else if (kind == 3 || kind == 4) {
      name = "by-the-way inserted";
      platform::ObjectID id;
      apply([&](auto moc) {
        id = addByTheWay(moc, "By the way " + std::to_string(step))->objectID();
      });
      reference.items.push_back(id);
    } else if (kind == 5 && !reference.items.empty()) {
      name = "by-the-way updated";
      platform::ObjectID id = reference.items[pick(reference.items.size())];
      apply([&](auto moc) { object<ZubByTheWay>(moc, id)->setText(std::string("Changed")); });
    } else if (kind == 6 && !reference.answers.empty()) {
      name = "answer deleted";
      platform::ObjectID id = reference.answers[pick(reference.answers.size())].id;
      apply([&](auto moc) { moc->deleteObject(moc->objectWithID(id)); });
      reference.removeAnswer(id);
      std::erase(waiting, id);
    } else if (kind == 7 && reference.answers.size() >= 2) {
      name = "two deleted, two inserted, one updated";
      platform::ObjectID first = reference.answers[pick(reference.answers.size())].id;
      // Can be the same answer as `first`, hence the comparison before the second deletion. The
      // last answer may be among the deleted too, and is then not updated.
      platform::ObjectID second = reference.answers[pick(reference.answers.size())].id;
      platform::ObjectID updated = reference.answers.back().id;
      platform::ObjectID a, b;
      // Everything goes into one change, so the table has to accept deletions, insertions and an
      // update together.
      apply([&](auto moc) {
        moc->deleteObject(moc->objectWithID(first));
        if (second != first) moc->deleteObject(moc->objectWithID(second));
        if (updated != first && updated != second) {
          object<ZubAnswer>(moc, updated)->setSpokenAnswer(std::string("Updated."));
        }
        a = addAnswer(moc, "First of two", true, 2)->objectID();
        b = addAnswer(moc, "Second of two")->objectID();
      });
      // Removed before the new ones are added, because of the limit: 100 answers become 98 and
      // then 100 again. Added first, they would push out two more and leave 98.
      reference.removeAnswer(first);
      reference.removeAnswer(second);
      std::erase(waiting, first);
      std::erase(waiting, second);
      // The notification lists its insertions in the order of the save.
      reference.addAnswer(a, 2, false);
      reference.addAnswer(b, 0, false);
    } else if (kind == 8 && pick(4) == 0) {
      name = "cleared";
      // Here the store is emptied, then the conversation is cleared and shown again, so the
      // reference starts anew as well.
      save([&](auto moc) {
        for (const auto& answer : all<ZubAnswer>(moc)) moc->deleteObject(answer);
        for (const auto& item : all<ZubByTheWay>(moc)) moc->deleteObject(item);
      });
      conversation_->clearConversation();
      show();
      reference = Reference();
      waiting.clear();
    } else {
      // The change picked was not possible now, so nothing happened and there is nothing to
      // compare.
      continue;
    }
    expectMatches(reference, "step " + std::to_string(step) + ": " + name);
    // Later steps build on this state, so going on after a mismatch would only repeat it.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace conversationtest
