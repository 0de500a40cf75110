// Key listeners on the accessibility bus that never answer, or that left without deregistering,
// against a registry of the test's own that asks each listener in turn and waits as long as one
// takes: a listener that does not answer holds one key, not every key, and still hears every key;
// it is waited for again once the registry answers in time; and a listener whose bus name has left
// counts no more.
#include "ui/AtSpiKeyForwarder.h"

#include <gio/gio.h>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "platform/GLibContextPump.h"
#include "platform/RunLoop.h"
#include "support/FakeKeyListener.h"
#include "support/FakeKeystrokeRegistry.h"
#include "support/PrivateSessionBus.h"
#include "ui/KeyVerdictQueue.h"

namespace ui {
namespace {

using testsupport::FakeKeyListener;

// A hang guard, far above the verdict time-out.
constexpr double kLimit = 60;

class AtSpiKeyForwarderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    registry_ = std::make_unique<testsupport::FakeKeystrokeRegistry>(bus_.address());
    ASSERT_TRUE(registry_->ok());
    pump_ = platform::GLibContextPump::defaultContext();
    ASSERT_TRUE(pump_);
    connection_ = testsupport::connectToBus(bus_.address());
    ASSERT_NE(connection_, nullptr);
  }
  void TearDown() override {
    forwarder_.reset();
    // Every verdict still comes (cancelled ones too): let them, so that nothing is left behind.
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return *unanswered_ == 0; }, kLimit));
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
  }

  void start() {
    forwarder_ = AtSpiKeyForwarder::start(connection_, [this] { ++changes_; });
  }
  bool waitFor(const std::function<bool()>& condition) {
    return platform::RunLoop::main().runUntil(condition, kLimit);
  }
  // Offers a key; the verdict is filled in when it comes (at once when it is not waited for).
  std::shared_ptr<std::optional<bool>> offer(uint32_t keysym) {
    AccessibleKeyEvent key;
    key.keysym = keysym;
    key.text = std::string(1, static_cast<char>(keysym));
    key.isText = true;
    auto verdict = std::make_shared<std::optional<bool>>();
    ++*unanswered_;
    forwarder_->offer(key, [verdict, unanswered = unanswered_](bool consumed) {
      *verdict = consumed;
      --*unanswered;
    });
    return verdict;
  }

  testsupport::PrivateSessionBus bus_;
  std::unique_ptr<testsupport::FakeKeystrokeRegistry> registry_;
  std::shared_ptr<platform::GLibContextPump> pump_;
  GDBusConnection* connection_ = nullptr;
  std::shared_ptr<AtSpiKeyForwarder> forwarder_;
  std::shared_ptr<int> unanswered_ = std::make_shared<int>(0);
  int changes_ = 0;
};

TEST_F(AtSpiKeyForwarderTest, AListenerThatNeverAnswersHoldsOneKeyAndCountsNoMoreOnceGone) {
  FakeKeyListener reader(bus_.address());
  FakeKeyListener silent(bus_.address());
  silent.setSilent(true);
  registry_->addListener(reader.busName(), FakeKeyListener::kPath);
  registry_->addListener(silent.busName(), FakeKeyListener::kPath);
  start();
  ASSERT_TRUE(waitFor([&] { return forwarder_->hasListeners(); }));
  EXPECT_TRUE(forwarder_->waitsForListeners());

  // The first key waits for the registry, which waits for the silent listener: until the time-out.
  auto first = offer('a');
  EXPECT_FALSE(first->has_value());
  ASSERT_TRUE(waitFor([&] { return first->has_value(); }));
  EXPECT_EQ(*first, std::optional<bool>(false));
  EXPECT_FALSE(forwarder_->waitsForListeners());

  // A question typed meanwhile: no key waits, and the registry gets every key, in order.
  const std::string question = "how tall is the eiffel tower";
  for (char c : question) {
    auto verdict = offer(static_cast<uint32_t>(c));
    EXPECT_EQ(*verdict, std::optional<bool>(false)) << "held: " << c;
  }
  ASSERT_TRUE(waitFor([&] { return registry_->keysReceived() == 1 + int(question.size()); }));
  EXPECT_EQ(registry_->textsReceived(), "a" + question);

  // The silent listener dies without deregistering: it no longer counts, and once the registry
  // answers in time, the reader's keys are waited for again.
  int changes = changes_;
  silent.leave();
  ASSERT_TRUE(waitFor([&] { return changes_ > changes; }));
  EXPECT_TRUE(forwarder_->hasListeners());
  offer('x');
  ASSERT_TRUE(waitFor([&] { return forwarder_->waitsForListeners(); }));
  auto waited = offer('y');
  EXPECT_FALSE(waited->has_value());
  ASSERT_TRUE(waitFor([&] { return waited->has_value(); }));
  EXPECT_EQ(*waited, std::optional<bool>(false));

  // The reader dies too: nobody listens for keys, and no key is asked about.
  changes = changes_;
  reader.leave();
  ASSERT_TRUE(waitFor([&] { return !forwarder_->hasListeners(); }));
  EXPECT_GT(changes_, changes);
  const int received = registry_->keysReceived();
  EXPECT_EQ(*offer('z'), std::optional<bool>(false));
  EXPECT_EQ(registry_->keysReceived(), received);
}

TEST_F(AtSpiKeyForwarderTest, AQuestionTypedWhileAListenerIsSilentWaitsOnceAndReachesEveryone) {
  FakeKeyListener reader(bus_.address());
  FakeKeyListener silent(bus_.address());
  silent.setSilent(true);
  // The registry asks the reader first, then waits on the silent one.
  registry_->addListener(reader.busName(), FakeKeyListener::kPath);
  registry_->addListener(silent.busName(), FakeKeyListener::kPath);
  start();
  ASSERT_TRUE(waitFor([&] { return forwarder_->hasListeners(); }));

  // The window's keys, as its host holds them: the question typed at once, twenty keys.
  int waited = 0;  // offers whose verdict did not come at once
  auto keys = KeyVerdictQueue::create([&](const AccessibleKeyEvent& key, auto verdict) {
    auto given = std::make_shared<bool>(false);
    ++*unanswered_;
    forwarder_->offer(
        key, [given, verdict = std::move(verdict), unanswered = unanswered_](bool consumed) {
          *given = true;
          --*unanswered;
          verdict(consumed);
        });
    if (!*given) ++waited;
  });
  const std::string question = "who wrote the hobbit";
  ASSERT_EQ(question.size(), 20u);
  std::string typed;
  for (char c : question) {
    AccessibleKeyEvent key;
    key.keysym = static_cast<uint32_t>(c);
    key.text = std::string(1, c);
    key.isText = true;
    keys->keyArrived(key);
    keys->handle([&typed, c] { typed += c; });
  }
  ASSERT_TRUE(waitFor([&] { return typed == question && !keys->isWaiting(); }));
  // Only the first key waited for the silent listener; every key reached the registry, in order,
  // and the reader heard each.
  ASSERT_TRUE(waitFor([&] { return registry_->keysReceived() == int(question.size()); }));
  EXPECT_EQ(registry_->textsReceived(), question);
  EXPECT_EQ(waited, 1);
  EXPECT_TRUE(waitFor([&] { return reader.keysHeard() == int(question.size()); }));
}

TEST_F(AtSpiKeyForwarderTest, AListenerThatAnswersAgainIsWaitedForAgain) {
  FakeKeyListener reader(bus_.address());
  reader.setSilent(true);
  registry_->addListener(reader.busName(), FakeKeyListener::kPath);
  start();
  ASSERT_TRUE(waitFor([&] { return forwarder_->hasListeners(); }));
  auto first = offer('a');
  ASSERT_TRUE(waitFor([&] { return first->has_value(); }));
  EXPECT_FALSE(forwarder_->waitsForListeners());

  // It answers what it held, and the keys after: the registry answers in time again.
  reader.setSilent(false);
  EXPECT_EQ(*offer('b'), std::optional<bool>(false));
  ASSERT_TRUE(waitFor([&] { return forwarder_->waitsForListeners(); }));
  auto waited = offer('c');
  EXPECT_FALSE(waited->has_value());
  ASSERT_TRUE(waitFor([&] { return waited->has_value(); }));
  EXPECT_GE(reader.keysHeard(), 3);
}

TEST_F(AtSpiKeyForwarderTest, AListenerThatLeftBeforeTheStartDoesNotCount) {
  {
    FakeKeyListener gone(bus_.address());
    registry_->addListener(gone.busName(), FakeKeyListener::kPath);
  }  // it leaves the bus; the registry still lists it
  start();
  // Listed, then found gone.
  ASSERT_TRUE(waitFor([&] { return changes_ >= 2; }));
  EXPECT_FALSE(forwarder_->hasListeners());
  const int received = registry_->keysReceived();
  EXPECT_EQ(*offer('a'), std::optional<bool>(false));
  EXPECT_EQ(registry_->keysReceived(), received);

  // One that is still there counts.
  FakeKeyListener reader(bus_.address());
  registry_->addListener(reader.busName(), FakeKeyListener::kPath);
  ASSERT_TRUE(waitFor([&] { return forwarder_->hasListeners(); }));
  auto verdict = offer('b');
  ASSERT_TRUE(waitFor([&] { return verdict->has_value(); }));
  EXPECT_TRUE(forwarder_->hasListeners());
  EXPECT_EQ(reader.keysHeard(), 1);
}

}  // namespace
}  // namespace ui
