/*
 * Pins down how notifications reach observers: matched by name and optionally by sender, delivered
 * in order of registration, on the posting thread, before post returns. Several tests register
 * lambdas that append a label to calls_ and compare the whole list, so a missing, extra or
 * misordered call shows up. Others change the observers while a post is running, from inside a
 * handler or from another thread, where removeObserver must wait for a handler that is still
 * running.
 */
#include "platform/NotificationCenter.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Latch.h"

namespace platform {
namespace {

class NotificationCenterTest : public testing::Test {
 protected:
  NotificationCenter center_;
  std::vector<std::string> calls_;
  // Only the addresses of these two are used, as sender identities; their values play no part.
  int senderA_ = 0;
  int senderB_ = 0;
};

TEST_F(NotificationCenterTest, DeliversByNameAndSender) {
  struct Case {
    const char* observer;
    const char* name;
    const void* sender;
  };
  const std::vector<Case> observers = {
      {"any sender", "Updated", nullptr},
      {"from A", "Updated", &senderA_},
      {"from B", "Updated", &senderB_},
      {"other name", "Other", nullptr},
  };
  for (const Case& c : observers) {
    std::string label = c.observer;
    center_.addObserver(c.name, c.sender,
                        [this, label](const Notification&) { calls_.push_back(label); });
  }
  // A null sender in the registration matches a post from anyone, so "any sender" hears this along
  // with "from A".
  center_.post("Updated", &senderA_);
  EXPECT_EQ(calls_, (std::vector<std::string>{"any sender", "from A"}));
  calls_.clear();
  center_.post("Updated");
  EXPECT_EQ(calls_, (std::vector<std::string>{"any sender"}));
  calls_.clear();
  center_.post("Nobody listens");
  EXPECT_TRUE(calls_.empty());
}

TEST_F(NotificationCenterTest, PassesNameSenderAndUserInfo) {
  Notification seen;
  center_.addObserver("Reply", nullptr, [&](const Notification& note) { seen = note; });
  UserInfo info;
  info.set("requestId", "abc");
  info.setObject("payload", std::make_shared<int>(42));
  center_.post("Reply", &senderA_, info);
  EXPECT_EQ(seen.name, "Reply");
  EXPECT_EQ(seen.sender, &senderA_);
  EXPECT_EQ(seen.userInfo.string("requestId"), "abc");
  // ASSERT, not EXPECT: the next line dereferences the pointer, so the test must stop here if it
  // is null.
  ASSERT_NE(seen.userInfo.object<int>("payload"), nullptr);
  EXPECT_EQ(*seen.userInfo.object<int>("payload"), 42);
}

TEST_F(NotificationCenterTest, DeliveryIsSynchronousOnThePostingThread) {
  std::thread::id deliveredOn;
  center_.addObserver("Saved", nullptr,
                      [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
  std::thread::id poster;
  std::thread thread([&] {
    poster = std::this_thread::get_id();
    center_.post("Saved");
    EXPECT_EQ(deliveredOn, poster);  // already delivered when post returns
  });
  thread.join();
}

TEST_F(NotificationCenterTest, RemovedObserverIsNotCalled) {
  ObserverToken token =
      center_.addObserver("N", nullptr, [&](const Notification&) { calls_.push_back("x"); });
  center_.removeObserver(token);
  center_.removeObserver(token);      // twice: ignored
  center_.removeObserver(123456789);  // unknown: ignored
  center_.post("N");
  EXPECT_TRUE(calls_.empty());
}

TEST_F(NotificationCenterTest, ObserverRemovingItselfDuringAPostIsNotCalledAgain) {
  // Captured by reference because the token exists only after addObserver returns; the handler
  // reads it during a post, when it has been assigned.
  ObserverToken self = 0;
  self = center_.addObserver("N", nullptr, [&](const Notification&) {
    calls_.push_back("self");
    // Removal from within the handler itself cannot wait for that handler to finish, or this
    // thread would wait for itself.
    center_.removeObserver(self);
  });
  center_.addObserver("N", nullptr, [&](const Notification&) { calls_.push_back("other"); });
  center_.post("N");
  center_.post("N");
  EXPECT_EQ(calls_, (std::vector<std::string>{"self", "other", "other"}));
}

TEST_F(NotificationCenterTest, ObserverRemovedByAnEarlierOneInTheSamePostIsSkipped) {
  // The remover is registered first and so runs first; when the post gets to the victim its token
  // is gone, although it was registered when the post began.
  ObserverToken victim = 0;
  center_.addObserver("N", nullptr, [&](const Notification&) {
    calls_.push_back("remover");
    center_.removeObserver(victim);
  });
  victim =
      center_.addObserver("N", nullptr, [&](const Notification&) { calls_.push_back("victim"); });
  center_.post("N");
  EXPECT_EQ(calls_, (std::vector<std::string>{"remover"}));
}

TEST_F(NotificationCenterTest, ObserverAddedDuringAPostHearsTheNextOne) {
  bool added = false;
  center_.addObserver("N", nullptr, [&](const Notification&) {
    calls_.push_back("first");
    // The flag keeps the second post from registering another observer, which leaves exactly one
    // "new" to look for.
    if (!added) {
      added = true;
      center_.addObserver("N", nullptr, [&](const Notification&) { calls_.push_back("new"); });
    }
  });
  center_.post("N");
  EXPECT_EQ(calls_, (std::vector<std::string>{"first"}));
  center_.post("N");
  EXPECT_EQ(calls_, (std::vector<std::string>{"first", "first", "new"}));
}

TEST_F(NotificationCenterTest, HandlerMayPostAgain) {
  center_.addObserver("Outer", nullptr, [&](const Notification&) {
    calls_.push_back("outer");
    // The inner post runs to its end inside this handler, so delivery cannot hold a non-recursive
    // lock that post also takes.
    center_.post("Inner");
  });
  center_.addObserver("Inner", nullptr, [&](const Notification&) { calls_.push_back("inner"); });
  center_.post("Outer");
  EXPECT_EQ(calls_, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(NotificationCenterTest, RemoveWaitsForAHandlerRunningOnAnotherThread) {
  // Repeated because the threads may interleave differently each time: the removal can begin
  // before or after the handler is released, and the order of events must be the same.
  for (int round = 0; round < 20; ++round) {
    testsupport::Latch entered;
    testsupport::Latch release;
    std::mutex mutex;
    std::vector<std::string> events;
    auto log = [&](const char* event) {
      std::lock_guard lock(mutex);
      events.push_back(event);
    };
    ObserverToken token = center_.addObserver("N", nullptr, [&](const Notification&) {
      entered.open();
      release.wait();
      log("handler returned");
    });
    std::thread poster([&] { center_.post("N"); });
    // Without this wait the remover could take the observer out before the post reached it, and
    // the handler would never run.
    entered.wait();
    std::thread remover([&] {
      center_.removeObserver(token);
      log("remove returned");
    });
    release.open();
    // Both threads use this round's latches and events by reference, so they must end before the
    // scope does.
    remover.join();
    poster.join();
    ASSERT_EQ(events, (std::vector<std::string>{"handler returned", "remove returned"}));
  }
}

TEST_F(NotificationCenterTest, ConcurrentPostsAndObserverChangesAreSafe) {
  std::atomic<int> delivered{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      while (!stop.load()) center_.post("Busy");
    });
  }
  for (int i = 0; i < 300; ++i) {
    auto counter = std::make_shared<std::atomic<int>>(0);
    ObserverToken token =
        center_.addObserver("Busy", nullptr, [counter, &delivered](const Notification&) {
          counter->fetch_add(1);
          delivered.fetch_add(1);
        });
    center_.removeObserver(token);
    // Once removeObserver has returned, no thread is still in this handler, so the count is final
    // and neither the next post nor the three busy threads may raise it.
    int afterRemove = counter->load();
    center_.post("Busy");
    EXPECT_EQ(counter->load(), afterRemove);
  }
  stop.store(true);
  for (auto& thread : threads) thread.join();
  SUCCEED();
}

TEST(NotificationCenterDefaultTest, DefaultCenterIsOneObject) {
  EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
  int calls = 0;
  ObserverToken token = NotificationCenter::defaultCenter().addObserver(
      "DefaultCenterTestNotification", nullptr, [&](const Notification&) { ++calls; });
  NotificationCenter::defaultCenter().post("DefaultCenterTestNotification");
  // The default center outlives this test and the handler refers to the local calls, so the
  // observer has to go before the test returns.
  NotificationCenter::defaultCenter().removeObserver(token);
  NotificationCenter::defaultCenter().post("DefaultCenterTestNotification");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace platform
