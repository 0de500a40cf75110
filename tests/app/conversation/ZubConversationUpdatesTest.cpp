/*
 * Checks how a shown conversation turns changes in the store into one batch of table updates. A
 * test stores answers and shows them, then changes records through `apply`, or through `save`
 * followed by `announce` where the announcement has to be altered, delayed or withheld. It then
 * compares the text of the last batch with the expected section and row operations and checks that
 * the table agrees with its data source. Other checks cover what goes with a batch: screen reader
 * announcements, row heights, scrolling and the deletion of old answers from the store.
 */
#include "app/conversation/ConversationTestSupport.h"
#include "app/conversation/ZubListCell.h"

#include <algorithm>
#include <functional>

#include "ui/Accessibility.h"

namespace conversationtest {
namespace {

class ConversationUpdatesTest : public ConversationFixture {
 protected:
  // Stores answers with these questions in one save and shows the conversation.
  std::vector<platform::ObjectID> showAnswers(const std::vector<std::string>& questions) {
    // The ids come back in the order of the questions, so `ids[i]` is the answer in section i.
    // Tests keep ids rather than objects because a later change has to look the record up again in
    // the context it is given.
    std::vector<platform::ObjectID> ids;
    save([&](auto moc) {
      for (const auto& q : questions) ids.push_back(addAnswer(moc, q)->objectID());
    });
    // Showing comes after the save, so these answers are already in the store when the
    // conversation appears and need no announcement.
    show();
    return ids;
  }
  // In this text `-`, `+` and `~` stand for delete, insert and reload, `s2` for a section and
  // `r(2,1)` for section 2, row 1. Deletions and reloads count from the table before the batch,
  // insertions from the table after it.
  std::string batch() const { return conversation_->lastBatch().description(); }
  void expectAccepted() {
    // The message dereferences the error, which is fine because the streamed part is evaluated
    // only when the expectation fails, that is, when there is an error.
    EXPECT_FALSE(conversation_->lastUpdateError()) << conversation_->lastUpdateError()->toString();
    expectTableMatchesDataSource();
  }
};

TEST_F(ConversationUpdatesTest, OldIndicesComeFromTheStartOfTheBatch) {
  auto ids = showAnswers({"a", "b", "c"});
  // Sections a, b, c become b, c, d, e: the deletion is at old index 0, and the insertions are at
  // new indices 2 and 3.
  apply([&](auto moc) {
    moc->deleteObject(moc->objectWithID(ids[0]));
    addAnswer(moc, "d");
    addAnswer(moc, "e");
  });
  // "c" was section 2 before the batch: its footer is reloaded there, not at its new index 1.
  EXPECT_EQ(batch(), "-s0 +s2 +s3 ~r(2,1)");
  expectAccepted();
  EXPECT_EQ(table().numberOfSections(), 4u);
}

TEST_F(ConversationUpdatesTest, AnAnswerTheViewHoldsReloadsItsOwnSection) {
  auto ids = showAnswers({"a", "b", "c"});
  struct Case {
    const char* name;
    bool asInsertion;
  };
  for (const Case& c : {Case{"updated", false}, Case{"announced again as inserted", true}}) {
    SCOPED_TRACE(c.name);
    // `save` hands back the change info without announcing it, which lets the second case rewrite
    // it first.
    auto info =
        save([&](auto moc) { object<ZubAnswer>(moc, ids[1])->setSpokenAnswer(std::string("x")); });
    if (c.asInsertion) {
      // The same id moves from the updated list to the inserted one. The conversation has to
      // recognise an answer it already holds: appending it would give a fourth answer instead of a
      // reload of section 1.
      info.setObject("updated", std::make_shared<const std::vector<platform::ObjectID>>());
      info.setObject("inserted", std::make_shared<const std::vector<platform::ObjectID>>(
                                     std::vector<platform::ObjectID>{ids[1]}));
    }
    announce(info);
    EXPECT_EQ(batch(), "~s1");
    expectAccepted();
    EXPECT_EQ(conversation_->answers().size(), 3u);
  }
}

// Each updated answer is announced to the screen reader with its speech text (the spoken answer,
// else the display answer); an answer that arrives as inserted is not.
TEST_F(ConversationUpdatesTest, EachUpdatedAnswerIsAnnouncedWithItsSpeechText) {
  // The cases run in order on one conversation, so changes from earlier ones stay in place. The
  // second case therefore clears the spoken answer explicitly, to make the display answer the
  // speech text.
  auto ids = showAnswers({"a", "b"});
  struct Case {
    const char* name;
    std::function<void(std::shared_ptr<platform::ManagedObjectContext>)> change;
    std::vector<std::string> announced;
  } cases[] = {
      {"a spoken answer",
       [&](auto moc) {
         object<ZubAnswer>(moc, ids[0])->setSpokenAnswer(std::string("It is sunny."));
       },
       {"It is sunny."}},
      {"only a display answer",
       [&](auto moc) {
         auto answer = object<ZubAnswer>(moc, ids[1]);
         answer->setSpokenAnswer(std::nullopt);
         answer->setDisplayAnswer(std::string("Rain later."));
       },
       {"Rain later."}},
      {"two answers in one save",
       [&](auto moc) {
         object<ZubAnswer>(moc, ids[0])->setSpokenAnswer(std::string("One."));
         object<ZubAnswer>(moc, ids[1])->setSpokenAnswer(std::string("Two."));
       },
       {"One.", "Two."}},
      {"a new answer", [&](auto moc) { addAnswer(moc, "c"); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::Accessibility::clearAnnouncements();
    apply(c.change);
    std::vector<std::string> announced = ui::Accessibility::announcements();
    // Sorting keeps the check independent of the order in which answers saved together are
    // announced; the expected lists must be written in sorted order.
    std::sort(announced.begin(), announced.end());
    EXPECT_EQ(announced, c.announced);
  }
  // The announcements are kept statically, outside the fixture, so they are dropped here rather
  // than left for a later test.
  ui::Accessibility::clearAnnouncements();
}

TEST_F(ConversationUpdatesTest, AnUpdatedListShowsItsNewRowsAtTheirNewHeights) {
  auto ids = showAnswers({"a"});
  apply([&](auto moc) {
    auto answer = object<ZubAnswer>(moc, ids[0]);
    answer->setSpokenAnswer(std::string("Two items."));
    for (const char* title : {"One", "Two"}) {
      auto entity = insert<ZubAnswerEntity>(moc);
      entity->setLayout(std::string("no-image"));  // a long title then takes two lines
      entity->setTitle(insert<ZubTitle>(moc));
      entity->title()->setText(std::string(title));
      answer->answerEntitiesSet().add(entity);
    }
  });
  ASSERT_EQ(table().numberOfRowsInSection(0), 4u);  // header, two list rows, footer
  // Row 0 is the header, so entity i is in row i + 1. This is the height of "One" on a single
  // line, the base for the last check.
  double shortRow = table().rectForRowAtIndexPath({0, 1}).height();

  // The first title grows to two lines and a third entity arrives: the rows and their heights
  // follow the update, not what was measured before it.
  apply([&](auto moc) {
    auto answer = object<ZubAnswer>(moc, ids[0]);
    answer->setSpokenAnswer(std::string("Three items."));
    answer->answerEntities()[0]->title()->setText(
        std::string("A title long enough to need a second line in the list row"));
    auto entity = insert<ZubAnswerEntity>(moc);
    entity->setTitle(insert<ZubTitle>(moc));
    entity->title()->setText(std::string("Three"));
    answer->answerEntitiesSet().add(entity);
  });
  EXPECT_EQ(batch(), "~s0");
  expectAccepted();
  // Header, three list rows and footer: one more than before, which a reload using the old row
  // count would miss.
  ASSERT_EQ(table().numberOfRowsInSection(0), 5u);
  auto entities = conversation_->answers()[0]->answerEntities();
  ASSERT_EQ(entities.size(), 3u);
  for (size_t i = 0; i < entities.size(); ++i) {
    EXPECT_EQ(table().rectForRowAtIndexPath({0, i + 1}).height(),
              ZubListCell::cellHeightForEntity(*entities[i]))
        << "row " << i + 1;
  }
  EXPECT_GT(table().rectForRowAtIndexPath({0, 1}).height(), shortRow);
}

TEST_F(ConversationUpdatesTest, NoRowOperationInsideAReloadedSection) {
  show();
  platform::ObjectID item;
  apply([&](auto moc) { item = addByTheWay(moc, "By the way")->objectID(); });
  EXPECT_EQ(batch(), "+s0");
  // The section of the items alone becomes the first answer's section, reloaded as a whole.
  platform::ObjectID first;
  // The feedback has to be marked as sent, because a new answer without it would end the items and
  // the third row expected below would be gone.
  apply([&](auto moc) { first = addAnswer(moc, "q", true, 0, /*feedbackSent=*/true)->objectID(); });
  EXPECT_EQ(batch(), "~s0");
  expectAccepted();
  EXPECT_EQ(table().numberOfRowsInSection(0), 3u);  // header, footer, items
  // An updated answer and an updated item in one batch: only the section reload.
  apply([&](auto moc) {
    // Taken alone, the item's change would reload row (0,2). That row lies in section 0, which the
    // answer's change already reloads whole.
    object<ZubAnswer>(moc, first)->setSpokenAnswer(std::string("changed"));
    object<ZubByTheWay>(moc, item)->setText(std::string("changed"));
  });
  EXPECT_EQ(batch(), "~s0");
  expectAccepted();
}

TEST_F(ConversationUpdatesTest, ItemsEndWithTheNextAnswerUnlessItCarriesSentFeedback) {
  // The newest answer is section 1 with its header in row 0 and footer in row 1, so the items take
  // row 2. All of them share that one row, which is why the second item reloads it instead of
  // inserting another.
  showAnswers({"a", "b"});
  apply([&](auto moc) { addByTheWay(moc, "By the way"); });
  EXPECT_EQ(batch(), "+r(1,2)");
  apply([&](auto moc) { addByTheWay(moc, "Another"); });
  EXPECT_EQ(batch(), "~r(1,2)");  // redrawn with one more item
  expectAccepted();

  apply([&](auto moc) { addAnswer(moc, "with feedback", true, 0, true); });
  EXPECT_EQ(batch(), "+s2 -r(1,2) ~r(1,1)");  // the items move under the new answer
  expectAccepted();
  EXPECT_EQ(table().numberOfRowsInSection(2), 3u);

  // Without sent feedback the new answer does not take over the items: their row goes from old
  // section 2, section 3 gets none, and they are deleted from the store too.
  apply([&](auto moc) { addAnswer(moc, "plain"); });
  EXPECT_EQ(batch(), "+s3 -r(2,2) ~r(2,1)");
  expectAccepted();
  EXPECT_TRUE(conversation_->unsolicitedBTWs().empty());
  auto stored = all<ZubByTheWay>(context());
  EXPECT_TRUE(stored.empty()) << stored.size() << " items left in the store";
}

TEST_F(ConversationUpdatesTest, UpdatesOfRecordsTheViewDoesNotHoldAreSkipped) {
  auto ids = showAnswers({"a", "b"});
  platform::ObjectID stranger, item;
  // An answer the view never fetched (inserted without an announcement) and an item of an answer.
  save([&](auto moc) {
    stranger = addAnswer(moc, "unseen")->objectID();
    item = addByTheWay(moc, "belongs to an answer")->objectID();
    object<ZubByTheWay>(moc, item)->setAnswer(object<ZubAnswer>(moc, ids[0]));
  });
  // Kept to show that skipped updates do not scroll the table either.
  double offset = table().contentOffset().y;
  apply([&](auto moc) {
    object<ZubAnswer>(moc, stranger)->setSpokenAnswer(std::string("x"));
    object<ZubByTheWay>(moc, item)->setText(std::string("x"));
  });
  EXPECT_EQ(batch(), "");
  expectAccepted();
  EXPECT_EQ(table().numberOfSections(), 2u);
  EXPECT_EQ(table().contentOffset().y, offset);
}

TEST_F(ConversationUpdatesTest, AnEmptiedConversationDoesNotFetchBehindTheBatch) {
  auto ids = showAnswers({"only"});
  // Both saves are merged before the first announcement is handled.
  auto removal = save([&](auto moc) { moc->deleteObject(moc->objectWithID(ids[0])); });
  auto arrival = save([&](auto moc) { addAnswer(moc, "next"); });
  // "next" is already stored at this point. The table must still go to zero sections, because
  // fetching again on becoming empty would pick up "next" early, before its own announcement
  // inserts it.
  announce(removal);
  EXPECT_EQ(batch(), "-s0");
  expectAccepted();
  EXPECT_EQ(table().numberOfSections(), 0u);
  announce(arrival);
  EXPECT_EQ(batch(), "+s0");
  expectAccepted();
  EXPECT_EQ(table().numberOfSections(), 1u);
}

TEST_F(ConversationUpdatesTest, TheHundredAndFirstAnswerDeletesTheOldestFromTheStore) {
  std::vector<std::string> questions;
  for (int i = 0; i < 100; ++i) questions.push_back("q" + std::to_string(i));
  auto ids = showAnswers(questions);
  ASSERT_EQ(table().numberOfSections(), 100u);
  // The conversation holds at most 100 answers. q0 leaves section 0, and q99, whose footer is
  // reloaded at old index 99, moves to 98, so the new answer is inserted at new index 99.
  apply([&](auto moc) { addAnswer(moc, "one too many"); });
  EXPECT_EQ(batch(), "-s0 +s99 ~r(99,1)");
  expectAccepted();
  EXPECT_EQ(conversation_->answers().size(), 100u);
  EXPECT_NE(conversation_->answers().front()->objectID(), ids[0]);
  // The oldest answer is deleted on the storage queue, so the store can be counted only once that
  // queue is idle.
  manager_->storageQueue()->waitUntilIdle();
  EXPECT_EQ(all<ZubAnswer>(context()).size(), 100u);
  // The store's own announcement of that deletion changes nothing any more.
  platform::UserInfo echo;
  echo.setObject("deleted", std::make_shared<const std::vector<platform::ObjectID>>(
                                std::vector<platform::ObjectID>{ids[0]}));
  announce(echo);
  EXPECT_EQ(batch(), "");
  EXPECT_EQ(table().numberOfSections(), 100u);
}

TEST_F(ConversationUpdatesTest, ClearingShowsWhatTheResetStoreHolds) {
  showAnswers({"a", "b"});
  apply([&](auto moc) { addByTheWay(moc, "item"); });
  // Saved without an announcement, so the conversation still holds the two old answers and the
  // item when it is told to clear.
  save([&](auto moc) {
    for (const auto& answer : all<ZubAnswer>(moc)) moc->deleteObject(answer);
    for (const auto& item : all<ZubByTheWay>(moc)) moc->deleteObject(item);
    addAnswer(moc, platform::StringTable::localizedString("WELCOME_REQUEST"));
  });
  conversation_->clearConversation();
  show();
  EXPECT_EQ(table().numberOfSections(), 1u);
  // Header and footer; an item left over from before would add a third row.
  EXPECT_EQ(table().numberOfRowsInSection(0), 2u);
  EXPECT_TRUE(conversation_->unsolicitedBTWs().empty());
}

TEST_F(ConversationUpdatesTest, ScrollsToANewAnswerAndToItemsOnlyWhenAsked) {
  showAnswers(std::vector<std::string>(8, "A question long enough to take a few lines of text"));
  // A row counts as shown when any part of it meets the table's bounds; it need not be wholly in
  // view.
  auto shows = [&](ui::IndexPath path) {
    return table().bounds().intersects(table().rectForRowAtIndexPath(path));
  };
  // Starting from the top means that the new section 8 comes into view only by scrolling.
  table().setContentOffset({0, 0});
  platform::ObjectID newest;
  apply([&](auto moc) { newest = addAnswer(moc, "newest")->objectID(); });
  // Lets the main run loop carry out the scroll before the position is checked. The same wait
  // below gives an unwanted scroll time to show itself.
  platform::RunLoop::main().runFor(1);
  EXPECT_TRUE(shows({8, 0}));

  // The answer added last is gone: a new item while scrolling to items is off scrolls nowhere.
  apply([&](auto moc) { moc->deleteObject(moc->objectWithID(newest)); });
  conversation_->setShouldScrollUnsolicitedBTW(false);
  table().setContentOffset({0, 0});
  apply([&](auto moc) { addByTheWay(moc, "item"); });
  platform::RunLoop::main().runFor(1);
  EXPECT_EQ(table().contentOffset().y, 0);

  conversation_->setShouldScrollUnsolicitedBTW(true);
  apply([&](auto moc) { addByTheWay(moc, "another"); });
  platform::RunLoop::main().runFor(1);
  // With the newest answer deleted, section 7 is the last again, and its row 2 holds the items.
  EXPECT_TRUE(shows({7, 2}));
}

}  // namespace
}  // namespace conversationtest
