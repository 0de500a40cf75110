// A failed save is announced with what it could not write, and another context can hold those
// changes to show them until the saving context writes them.
#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreTestModel.h"
#include "support/TempDir.h"

namespace platform {
namespace {

using Objects = std::vector<std::shared_ptr<ManagedObject>>;

// Starts each test with a store of two answers and an observer for failed saves. failures_,
// errors_ and senders_ grow together, so one index refers to one announcement in all three.
class HeldChangesTest : public testing::Test {
 protected:
  void SetUp() override {
    auto opened = PersistentStore::open(dir_ / "test.sqlite", storetest::model());
    ASSERT_TRUE(opened) << opened.error().toString();
    store_ = *opened;
    // One stored answer that the writer changes and one that it deletes.
    auto seed = ManagedObjectContext::create(store_);
    // The IDs are taken before the save and used afterwards in other contexts, so the tests rely
    // on an ID staying the same once its object is stored.
    kept_ = answer(*seed, "kept", 1)->objectID();
    gone_ = answer(*seed, "gone", 2)->objectID();
    ASSERT_FALSE(seed->save());
    // With nullptr as the sender, failures of every context are noted, which is how a test can
    // tell that a good save announced none.
    token_ = NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContext::kDidFailToSaveNotification, nullptr,
        [this](const Notification& notification) {
          failures_.push_back(SaveChanges::from(notification.userInfo));
          errors_.push_back(notification.userInfo.object<const Error>("error"));
          senders_.push_back(notification.sender);
        });
  }
  void TearDown() override { NotificationCenter::defaultCenter().removeObserver(token_); }

  // Only inserts the object; it stays unsaved until the caller saves the context. The dates 1 to 4
  // fix the order in which requestIDs lists the answers.
  static std::shared_ptr<ManagedObject> answer(ManagedObjectContext& context,
                                               const std::string& requestID, double sortDate) {
    auto object = context.insertNewObject("Answer");
    object->setValueForKey("requestID", requestID);
    object->setValueForKey("sortDate", sortDate);
    return object;
  }
  // Saves fail while the table is away.
  void breakTable(bool broken) {
    auto lease = store_->acquire();
    ASSERT_TRUE(lease);
    ASSERT_FALSE((**lease)->execute(broken ? "ALTER TABLE \"Answer\" RENAME TO \"Away\""
                                           : "ALTER TABLE \"Away\" RENAME TO \"Answer\""));
  }
  // Gives the IDs as this context sees them, by ascending sortDate, with "-" for an answer whose
  // ID is not text. A failed fetch fails the test and gives an empty list.
  static std::vector<std::string> requestIDs(ManagedObjectContext& context) {
    FetchRequest request("Answer");
    request.sortDescriptors = {{"sortDate", true}};
    std::vector<std::string> ids;
    auto fetched = context.executeFetchRequest(request);
    EXPECT_TRUE(fetched) << fetched.error().toString();
    if (!fetched) return ids;
    for (const auto& object : *fetched) {
      StoreValue value = object->valueForKey("requestID");
      ids.push_back(std::holds_alternative<std::string>(value) ? std::get<std::string>(value)
                                                               : "-");
    }
    return ids;
  }
  // A writer whose save failed: a new answer with a list item, "kept" changed, "gone" deleted.
  std::shared_ptr<ManagedObjectContext> failedWriter() {
    auto writer = ManagedObjectContext::create(store_);
    auto fresh = answer(*writer, "fresh", 3);
    auto item = writer->insertNewObject("ListItem");
    item->setValueForKey("name", std::string("first item"));
    item->setObjectForKey("answer", fresh);
    writer->objectWithID(kept_)->setValueForKey("text", std::string("changed"));
    writer->deleteObject(writer->objectWithID(gone_));
    fresh_ = fresh->objectID();
    item_ = item->objectID();
    breakTable(true);
    // save gives back an error, so true means that it failed, as intended.
    EXPECT_TRUE(writer->save());
    breakTable(false);
    return writer;
  }

  testsupport::TempDir dir_;
  std::shared_ptr<PersistentStore> store_;
  ObjectID kept_, gone_, fresh_, item_;
  ObserverToken token_ = 0;
  std::vector<std::shared_ptr<const SaveChanges>> failures_;
  std::vector<std::shared_ptr<const Error>> errors_;
  // Kept only to compare addresses with the context that failed; never followed.
  std::vector<const void*> senders_;
};

TEST_F(HeldChangesTest, AFailedSaveIsAnnouncedWithEverythingItCouldNotWrite) {
  auto writer = failedWriter();
  ASSERT_EQ(failures_.size(), 1u);
  ASSERT_TRUE(failures_[0]);
  EXPECT_EQ(senders_[0], writer.get());
  ASSERT_TRUE(errors_[0]);
  EXPECT_EQ(errors_[0]->domain, kStoreErrorDomain);
  EXPECT_EQ(failures_[0]->store, store_.get());
  // In order of insertion: the answer first, then the item that points to it.
  EXPECT_EQ(failures_[0]->insertedIDs(), (std::vector<ObjectID>{fresh_, item_}));
  EXPECT_EQ(failures_[0]->updatedIDs(), std::vector<ObjectID>{kept_});
  EXPECT_EQ(failures_[0]->deletedIDs(), std::vector<ObjectID>{gone_});
  // A save that works announces no failure.
  auto other = ManagedObjectContext::create(store_);
  answer(*other, "fine", 9);
  EXPECT_FALSE(other->save());
  // Still the one failure from failedWriter.
  EXPECT_EQ(failures_.size(), 1u);
}

TEST_F(HeldChangesTest, HeldChangesShowInTheHolderWhichNeverSavesThem) {
  auto writer = failedWriter();
  auto main = ManagedObjectContext::create(store_);
  // at(0) throws if no failure was announced, where an index into an empty vector would be
  // undefined behaviour.
  auto seen = main->holdChanges(*failures_.at(0));
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->insertedIDs(), (std::vector<ObjectID>{fresh_, item_}));
  EXPECT_EQ(seen->updatedIDs(), std::vector<ObjectID>{kept_});
  EXPECT_EQ(seen->deletedIDs(), std::vector<ObjectID>{gone_});

  // "gone" is still stored but hidden by the held deletion, and "fresh" is shown although the
  // store does not have it.
  EXPECT_EQ(requestIDs(*main), (std::vector<std::string>{"kept", "fresh"}));
  auto fresh = main->objectWithID(fresh_);
  EXPECT_TRUE(fresh->isHeld());
  // The item was linked through its own "answer" key, so finding it here shows that the held
  // objects are also joined in the other direction.
  auto items = fresh->objectsForKey("listItems");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->valueForKey("name"), StoreValue(std::string("first item")));
  EXPECT_EQ(main->objectWithID(kept_)->valueForKey("text"), StoreValue(std::string("changed")));
  // Held changes do not count as the holder's own, so nothing would be saved for them.
  EXPECT_FALSE(main->hasChanges());

  // The holder's own save writes its own changes only.
  answer(*main, "own", 4);
  EXPECT_FALSE(main->save());
  auto reader = ManagedObjectContext::create(store_);
  // A third context reads what is really stored: "fresh" is absent and "gone" is still there, so
  // only "own" was written.
  EXPECT_EQ(requestIDs(*reader), (std::vector<std::string>{"kept", "gone", "own"}));
  EXPECT_TRUE(main->objectWithID(fresh_)->isHeld());

  // Held again (the writer failed once more): what the holder already shows is an update.
  auto again = main->holdChanges(*failures_.at(0));
  EXPECT_TRUE(again->insertedIDs().empty());
  // The two objects reported as inserted the first time now come first among the updates, followed
  // by "kept".
  EXPECT_EQ(again->updatedIDs(), (std::vector<ObjectID>{fresh_, item_, kept_}));

  // Changes of another store are not held.
  SaveChanges foreign;
  EXPECT_FALSE(main->holdChanges(foreign));
}

TEST_F(HeldChangesTest, TheWritersLaterSaveEndsTheHold) {
  auto writer = failedWriter();
  auto main = ManagedObjectContext::create(store_);
  main->holdChanges(*failures_.at(0));
  std::shared_ptr<const SaveChanges> saved;
  // Listens to this writer alone and keeps what it saved, which the holder needs for the merge.
  ObserverToken token = NotificationCenter::defaultCenter().addObserver(
      ManagedObjectContext::kDidSaveNotification, writer.get(),
      [&](const Notification& notification) { saved = SaveChanges::from(notification.userInfo); });
  // The table is back, so the same pending changes go through this time.
  EXPECT_FALSE(writer->save());
  NotificationCenter::defaultCenter().removeObserver(token);
  ASSERT_TRUE(saved);
  main->mergeChanges(*saved);

  // After the merge the answer must be an ordinary stored object: neither held nor waiting to be
  // inserted by the holder.
  auto fresh = main->objectWithID(fresh_);
  EXPECT_FALSE(fresh->isHeld());
  EXPECT_FALSE(fresh->isInserted());
  EXPECT_FALSE(main->objectWithID(kept_)->isHeld());
  EXPECT_EQ(requestIDs(*main), (std::vector<std::string>{"kept", "fresh"}));
  // One item, not a held copy next to the stored one.
  EXPECT_EQ(fresh->objectsForKey("listItems").size(), 1u);
  // Nothing is left for the holder to write, and nothing is written twice.
  EXPECT_FALSE(main->hasChanges());
  answer(*main, "own", 4);
  EXPECT_FALSE(main->save());
  auto reader = ManagedObjectContext::create(store_);
  // "fresh" appears once, from the writer's save; the holder's save added only "own".
  EXPECT_EQ(requestIDs(*reader), (std::vector<std::string>{"kept", "fresh", "own"}));
}

TEST_F(HeldChangesTest, ResettingTheHolderDropsWhatItHeld) {
  auto writer = failedWriter();
  auto main = ManagedObjectContext::create(store_);
  main->holdChanges(*failures_.at(0));
  main->reset();
  // Without the hold the holder shows what is stored, and the writer's failed save left "gone"
  // there and "fresh" out.
  EXPECT_EQ(requestIDs(*main), (std::vector<std::string>{"kept", "gone"}));
}

}  // namespace
}  // namespace platform
