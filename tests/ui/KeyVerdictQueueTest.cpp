// Keys held for the screen readers' verdict: what a key makes runs after its verdict, in the order
// the keys came, or never when a screen reader consumed the key; and never later than the hold
// limit after its key came, however slow the verdicts and however many keys wait.
#include "ui/KeyVerdictQueue.h"

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/RunLoop.h"
#include "support/VirtualTimeTest.h"

namespace ui {
namespace {

// Plays a script against a queue whose verdicts the script gives:
//   "k1"    key 1 arrives (its verdict waits; it is offered once the keys before it have theirs)
//   "k1:y"  key 1 arrives and is consumed at once; "k1:n" passed at once
//   "e:x"   an event making "x" arrives
//   "v1:y"  key 1's verdict comes: consumed; "v1:n" not consumed
//   "t2"    two seconds pass (on the run loop; a virtual clock in the tests that use it)
// and returns what ran, in order.
std::string play(const std::string& script) {
  std::string ran;
  std::map<int, std::function<void(bool)>> verdicts;
  std::map<int, char> immediate;  // keys answered as soon as they are offered
  auto queue = KeyVerdictQueue::create([&](const AccessibleKeyEvent& key, auto verdict) {
    const int number = static_cast<int>(key.keycode);
    if (immediate.count(number)) {
      verdict(immediate[number] == 'y');
    } else {
      verdicts[number] = std::move(verdict);
    }
  });
  std::istringstream steps(script);
  std::string step;
  while (steps >> step) {
    if (step[0] == 'k') {
      const int number = step[1] - '0';
      if (step.size() > 3) immediate[number] = step[3];
      AccessibleKeyEvent key;
      key.keycode = static_cast<uint32_t>(number);
      queue->keyArrived(key);
    } else if (step[0] == 'e') {
      queue->handle([&ran, text = step.substr(2)] { ran += text; });
    } else if (step[0] == 'v') {
      auto found = verdicts.find(step[1] - '0');
      if (found == verdicts.end()) {
        ran += "[" + step + " not offered]";
        continue;
      }
      auto verdict = std::move(found->second);
      verdicts.erase(found);
      verdict(step[3] == 'y');
    } else if (step[0] == 't') {
      platform::RunLoop::main().runFor(std::stod(step.substr(1)));
    }
  }
  return ran;
}

TEST(KeyVerdictQueueTest, EventsWaitForTheirKeysVerdictInOrder) {
  struct Case {
    const char* what;
    const char* script;
    const char* ran;
  };
  const Case cases[] = {
      {"no key came: at once", "e:a e:b", "ab"},
      {"held until the verdict", "k1 e:a e:b", ""},
      {"passed: runs", "k1 e:a e:b v1:n", "ab"},
      {"consumed: dropped", "k1 e:a e:b v1:y", ""},
      {"after a passed verdict, the key's later events run at once", "k1 e:a v1:n e:b", "ab"},
      {"after a consumed verdict, the key's later events are dropped too", "k1 e:a v1:y e:b", ""},
      {"a consumed key drops only its own events", "k1 e:a k2 e:b v1:y v2:n", "b"},
      {"a later key is offered after the earlier one's verdict", "k1 e:a k2 e:b v2:n",
       "[v2:n not offered]"},
      {"... and then both run in order", "k1 e:a k2 e:b v1:n v2:n", "ab"},
      {"the earlier key runs before the later is decided", "k1 e:a k2 e:b v1:n", "a"},
      {"a later consumed key drops only its events", "k1 e:a k2 e:b v1:n v2:y", "a"},
      {"a key answered at once waits for the one before", "k1 e:a k2:n e:b v1:y", "b"},
      {"a verdict given at once (nobody listens)", "k1:n e:a k2:n e:b", "ab"},
      {"consumed at once", "k1:y e:a k2:n e:b", "b"},
      {"what comes after a consumed key's next key runs", "k1 e:a v1:y k2:n e:b", "b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(play(c.script), c.ran) << c.what << ": " << c.script;
  }
}

class KeyVerdictQueueTimeTest : public testsupport::VirtualTimeTest {};

TEST_F(KeyVerdictQueueTimeTest, NoKeyIsHeldPastTheLimitHoweverManyWait) {
  static_assert(KeyVerdictQueue::kHoldLimit == 3.0, "the scripts below count with 3 s");
  struct Case {
    const char* what;
    const char* script;
    const char* ran;
  };
  const Case cases[] = {
      {"a verdict within the limit counts", "k1 e:a t2 v1:y", ""},
      {"no verdict within the limit: runs", "k1 e:a t2 e:b t2", "ab"},
      {"a verdict after the limit changes nothing", "k1 e:a t4 v1:y e:b", "ab"},
      {"every key behind a slow one runs in time", "k1 e:a k2 e:b k3 e:c t4", "abc"},
      {"... and each is still offered, in its turn", "k1 e:a k2 e:b t4 v2:y v1:n v2:y",
       "ab[v2:y not offered]"},
      {"the next key is offered once the one before is answered", "k1 e:a t2 k2 e:b t2 v2:y",
       "a[v2:y not offered]"},
      {"... and has what is left of its own time", "k1 e:a t2 k2 e:b t2 t2", "ab"},
      {"... a late verdict of the first does not decide it", "k1 e:a t2 k2 e:b t2 v1:y", "a"},
      {"... but its verdict in time counts", "k1 e:a t2 k2 e:b t2 v1:n v2:y", "a"},
      {"a key answered in time is not cut short", "k1 e:a v1:n k2 e:b t2 v2:y k3 e:c t2 v3:n",
       "ac"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(play(c.script), c.ran) << c.what << ": " << c.script;
  }
}

TEST_F(KeyVerdictQueueTimeTest, KeysLetThroughAreStillOfferedAllInOrder) {
  std::vector<std::pair<uint32_t, std::function<void(bool)>>> offers;
  auto queue = KeyVerdictQueue::create([&](const AccessibleKeyEvent& key, auto verdict) {
    offers.emplace_back(key.keycode, std::move(verdict));
  });
  std::string ran;
  for (uint32_t code = 1; code <= 5; ++code) {
    AccessibleKeyEvent key;
    key.keycode = code;
    queue->keyArrived(key);
    queue->handle([&ran, code] { ran += std::to_string(code); });
  }
  platform::RunLoop::main().runFor(KeyVerdictQueue::kHoldLimit + 1);
  EXPECT_EQ(ran, "12345");
  EXPECT_FALSE(queue->isWaiting());
  // The first is still being offered; each answer offers the next, none is skipped.
  std::string offered;
  for (size_t i = 0; i < offers.size(); ++i) {
    offered += std::to_string(offers[i].first);
    auto verdict = std::move(offers[i].second);
    verdict(i % 2 == 0);
  }
  EXPECT_EQ(offered, "12345");
  EXPECT_EQ(ran, "12345");
}

TEST(KeyVerdictQueueTest, KeysAreOfferedOneAtATime) {
  std::vector<std::function<void(bool)>> verdicts;
  auto queue = KeyVerdictQueue::create(
      [&](const AccessibleKeyEvent&, auto verdict) { verdicts.push_back(std::move(verdict)); });
  EXPECT_FALSE(queue->isWaiting());
  queue->keyArrived({});
  queue->keyArrived({});
  queue->keyArrived({});
  EXPECT_TRUE(queue->isWaiting());
  ASSERT_EQ(verdicts.size(), 1u);
  verdicts[0](true);
  ASSERT_EQ(verdicts.size(), 2u);
  verdicts[1](false);
  ASSERT_EQ(verdicts.size(), 3u);
  EXPECT_TRUE(queue->isWaiting());
  verdicts[2](false);
  EXPECT_FALSE(queue->isWaiting());
}

TEST(KeyVerdictQueueTest, WithoutAScreenerNothingIsHeld) {
  std::string ran;
  auto queue = KeyVerdictQueue::create(nullptr);
  queue->keyArrived({});
  queue->handle([&] { ran += "a"; });
  EXPECT_EQ(ran, "a");
  EXPECT_FALSE(queue->isWaiting());
}

TEST(KeyVerdictQueueTest, AVerdictAfterTheQueueWentDoesNothing) {
  std::function<void(bool)> late;
  bool ran = false;
  {
    auto queue = KeyVerdictQueue::create(
        [&](const AccessibleKeyEvent&, auto verdict) { late = std::move(verdict); });
    queue->keyArrived({});
    queue->handle([&] { ran = true; });
  }
  ASSERT_TRUE(late);
  late(false);
  EXPECT_FALSE(ran);
}

TEST(KeyVerdictQueueTest, AnEventThatMakesAnotherKeepsTheOrder) {
  std::string ran;
  std::function<void(bool)> verdict;
  auto queue = KeyVerdictQueue::create(
      [&](const AccessibleKeyEvent&, auto given) { verdict = std::move(given); });
  queue->keyArrived({});
  queue->handle([&] {
    ran += "a";
    queue->handle([&] { ran += "c"; });
  });
  queue->handle([&] { ran += "b"; });
  verdict(false);
  EXPECT_EQ(ran, "abc");
}

}  // namespace
}  // namespace ui
