// A conversation whose answers cannot be saved (the disk is full) shows them as the store
// manager holds them, and follows each new one as it would a saved one.
#include "app/conversation/ConversationTestSupport.h"

#include "support/FaultySqliteFiles.h"

namespace conversationtest {
namespace {

class ConversationUnsavedTest : public ConversationFixture {
 protected:
  // Makes `change` in `moc`, whose save fails, and lets the conversation handle what the main
  // context holds of it, as the application does.
  template <class Change>
  void failToSave(const std::shared_ptr<platform::ManagedObjectContext>& moc, Change change) {
    change(moc);
    platform::UserInfo info;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        platform::ManagedObjectContext::kDidFailToSaveNotification, moc.get(),
        [&info](const platform::Notification& n) { info = n.userInfo; });
    EXPECT_TRUE(moc->save()) << "the save fails";
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    auto changes = platform::SaveChanges::from(info);
    ASSERT_TRUE(changes);
    auto seen = main_->holdChanges(*changes);
    ASSERT_TRUE(seen);
    announce(platform::SaveChanges::userInfo(seen));
  }

  // Whether the top of the section's first row is in view.
  bool showsTopOf(size_t section) {
    ui::Rect row = table().rectForRowAtIndexPath({section, 0});
    double top = table().contentOffset().y;
    return row.y() >= top && row.y() < top + table().bounds().height();
  }

  // SQLite's files, failing on demand; made before the fixture opens the store.
  testsupport::FaultySqliteFiles files_;
};

TEST_F(ConversationUnsavedTest, FollowsNewAnswersThatCouldNotBeSaved) {
  const std::string question(600, 'q');
  std::vector<platform::ObjectID> ids;
  save([&](auto moc) {
    for (int i = 0; i < 4; ++i) ids.push_back(addAnswer(moc, question)->objectID());
  });
  show();
  files_.setFault(testsupport::FaultySqliteFiles::Fault::DiskFull);
  // The store manager keeps one context for the changes it could not save, and each later save
  // tries to write all of them.
  auto storage = context();
  struct Step {
    const char* name;
    std::function<void(std::shared_ptr<platform::ManagedObjectContext>)> change;
    size_t followed;
  };
  std::shared_ptr<ZubAnswer> waiting;
  const Step steps[] = {
      {"a first answer", [&](auto moc) { addAnswer(moc, question); }, 4},
      {"a second", [&](auto moc) { addAnswer(moc, question); }, 5},
      {"a question waiting for its answer",
       [&](auto moc) { waiting = addAnswer(moc, question, /*received=*/false); }, 6},
      {"its answer",
       [&](auto) {
         waiting->setReceived(nowSeconds());
         waiting->setDisplayAnswer("The answer to <b>" + question + "</b>.");
       },
       6},
      {"one more", [&](auto moc) { addAnswer(moc, question); }, 7},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    table().setContentOffset({0, 0});
    failToSave(storage, step.change);
    platform::RunLoop::main().runFor(1);
    EXPECT_EQ(table().numberOfSections(), 8u - (steps[4].followed - step.followed));
    EXPECT_TRUE(showsTopOf(step.followed)) << "offset " << table().contentOffset().y;
    for (size_t older = 0; older < step.followed; ++older) {
      EXPECT_FALSE(showsTopOf(older)) << "section " << older;
    }
  }
}

}  // namespace
}  // namespace conversationtest
