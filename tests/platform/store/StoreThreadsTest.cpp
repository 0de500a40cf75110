/*
 * Saves three times from a serial queue, with an insert, an update that adds a list item, and a
 * delete, and checks after each that a long-lived context on the test's thread has followed. The
 * observer links the two sides: a save posts its changes, the observer merges them on the main
 * loop and then raises `merged`. The test's thread has to run that loop through runUntil
 * meanwhile, because the saving thread blocks until the merge is done.
 */
#include <atomic>

#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreTestModel.h"
#include "support/TempDir.h"

namespace platform {
namespace {

// The application's arrangement: a main-thread context, and fresh contexts on a storage queue
// whose saves are merged into the main context on the main loop while the saving thread waits.
TEST(StoreThreadsTest, StorageQueueSavesAreMergedIntoTheMainContext) {
  testsupport::TempDir dir;
  auto opened = PersistentStore::open(dir / "store.sqlite", storetest::model());
  ASSERT_TRUE(opened);
  std::shared_ptr<PersistentStore> store = *opened;
  auto main = ManagedObjectContext::create(store);
  auto storage = SerialQueue::create("test.storageQueue");

  std::atomic<int> merged{0};
  auto token = NotificationCenter::defaultCenter().addObserver(
      ManagedObjectContext::kDidSaveNotification, nullptr, [&](const Notification& note) {
        auto changes = SaveChanges::from(note.userInfo);
        // The observer hears saves from any sender, so the main context's own have to be left out
        // here.
        if (note.sender == main.get() || !changes) return;
        EXPECT_TRUE(storage->isCurrent());
        RunLoop::main().sync([&] { main->mergeChanges(*changes); });
        // Raised only after sync() returns, so a waiter that sees the new count also sees the
        // finished merge. It is atomic because the storage thread writes it and the test's thread
        // reads it.
        ++merged;
      });

  ObjectID first;
  storage->async([&] {
    auto context = ManagedObjectContext::create(store);
    auto answer = context->insertNewObject("Answer");
    answer->setValueForKey("requestID", std::string("r1"));
    answer->setValueForKey("sortDate", 1.0);
    first = answer->objectID();
    EXPECT_FALSE(context->save());
  });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return merged == 1; }, 10));

  FetchRequest all("Answer");
  all.sortDescriptors = {{"sortDate", false}};
  auto shown = main->executeFetchRequest(all);
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->size(), 1u);
  auto answer = (*shown)[0];
  // The next merge changes text on this same answer; it has to bring that in and leave this
  // pending value alone.
  answer->setValueForKey("done", int64_t{1});  // the main thread's own, unsaved

  storage->async([&] {
    auto context = ManagedObjectContext::create(store);
    auto again = context->objectWithID(first);
    again->setValueForKey("text", std::string("the answer"));
    auto item = context->insertNewObject("ListItem");
    item->setObjectForKey("answer", again);
    EXPECT_FALSE(context->save());
  });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return merged == 2; }, 10));
  EXPECT_EQ(answer->valueForKey("text"), StoreValue(std::string("the answer")));
  EXPECT_EQ(answer->valueForKey("done"), StoreValue(int64_t{1}));
  EXPECT_EQ(answer->objectsForKey("listItems").size(), 1u);

  ASSERT_FALSE(main->save());  // a main-context save: not merged into itself
  EXPECT_EQ(merged, 2);

  storage->async([&] {
    auto context = ManagedObjectContext::create(store);
    context->deleteObject(context->objectWithID(first));
    EXPECT_FALSE(context->save());
  });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return merged == 3; }, 10));
  EXPECT_TRUE(answer->isUnavailable());
  EXPECT_TRUE(main->executeFetchRequest(all)->empty());
  // `merged` reaches 3 while save() is still running its observer, so the job may not have
  // finished. It uses locals by reference and must end before they go.
  storage->waitUntilIdle();
  NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
}  // namespace platform
