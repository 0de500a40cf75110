/*
 * Runs queued tasks and timers on the calling thread, either in real time or by stepping a virtual
 * clock. Posts wait in a vector and timers in a sorted map, both guarded by Impl::mutex; runPosts
 * and fireOwnTimer take work out under the lock and run it after releasing it. On real time the
 * loop alternates these with waitForWork; runVirtual instead drains all work with pumpUntilQuiet
 * and then moves the clock to the earliest deadline. Adding work wakes a sleeping loop, and stop
 * sets a flag that is checked between tasks.
 */
#include "platform/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/ConditionWaiter.h"
#include "platform/DelayedCall.h"
#include "platform/Log.h"
#include "platform/QueueActivity.h"
#include "platform/TimerScheduler.h"

namespace platform {
namespace {

// Static initialisation runs on the process's first thread.
const std::thread::id gProcessMainThread = std::this_thread::get_id();

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// How long a run loop stepping virtual time waits for busy background queues that finish no task
// before it moves time on anyway (real seconds). Queues that keep finishing tasks are waited for
// however long they take (a busy machine slows them down); only a task blocked for good, or one
// that runs for a minute on its own, gets here.
constexpr double kStallLimitSeconds = 60.0;
// Longest single sleep handed to a waiter (the loop sleeps again if nothing is due).
constexpr double kLongestWaitSeconds = 86400;
// How often runUntil on the system clock re-checks its predicate while nothing happens.
constexpr double kPredicateSliceSeconds = 0.05;

}  // namespace

// State shared with callbacks that can outlive the loop: cancel hooks and listeners hold it weakly
// and do nothing once it is gone. `mutex` guards the containers, the waiter, `sleeping` and the
// two counters; the atomics are also read without it.
struct RunLoop::Impl {
  // One of the two pointers is set: `call` by postAfter, `timer` by insertTimer. fireOwnTimer
  // tells the kinds apart by it.
  struct Item {
    std::shared_ptr<DelayedCall> call;
    std::shared_ptr<Timer> timer;
  };

  std::mutex mutex;
  std::vector<Task> posts;
  std::vector<Task> spare;  // reused storage of the last batch
  std::map<ScheduleKey, Item> timers;
  std::shared_ptr<RunLoopWaiter> waiter = std::make_shared<ConditionWaiter>();
  bool sleeping = false;
  // Batches taken out of `posts` and not yet finished. Without it waitUntilIdle would see an empty
  // queue and return while a task was still running.
  int executing = 0;
  int idleWaiters = 0;
  std::condition_variable idle;
  std::atomic<bool> stopRequested{false};
  // The thread that last entered a run method, at first the creating one. It stays set after that
  // method returns, so isCurrent() still holds there.
  std::atomic<std::thread::id> owner{std::this_thread::get_id()};
  int advanceToken = 0;

  void wake() {
    std::shared_ptr<RunLoopWaiter> current;
    {
      std::lock_guard lock(mutex);
      // The copy keeps the waiter alive if setWaiter replaces it before the call below.
      current = waiter;
    }
    current->wake();
  }

  // Called with `mutex` held after something was added: the waiter to wake, if sleeping.
  std::shared_ptr<RunLoopWaiter> takeSleeper() {
    if (!sleeping) return nullptr;
    // Cleared at once, so that several posts during one sleep cause a single wake.
    sleeping = false;
    return waiter;
  }
};

RunLoop::RunLoop() : impl_(std::make_shared<Impl>()) {
  std::weak_ptr<Impl> weak = impl_;
  impl_->advanceToken = TimerScheduler::instance().addAdvanceListener([weak] {
    if (auto impl = weak.lock()) impl->wake();
  });
}

RunLoop::~RunLoop() {
  TimerScheduler::instance().removeAdvanceListener(impl_->advanceToken);
  std::vector<Task> posts;
  std::map<ScheduleKey, Impl::Item> timers;
  {
    std::lock_guard lock(impl_->mutex);
    posts.swap(impl_->posts);
    timers.swap(impl_->timers);
  }
  // Tasks and timers are released here, outside the lock.
}

RunLoop& RunLoop::main() { return *mainLoop(); }

std::shared_ptr<RunLoop> RunLoop::mainLoop() {
  // Never destroyed: background threads may still post to it while the process exits.
  static std::shared_ptr<RunLoop>* loop = [] {
    TimerScheduler::instance();
    auto* holder = new std::shared_ptr<RunLoop>(std::make_shared<RunLoop>());
    (*holder)->impl_->owner.store(gProcessMainThread);
    return holder;
  }();
  return *loop;
}

void RunLoop::post(Task task) {
  std::shared_ptr<RunLoopWaiter> sleeper;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->posts.push_back(std::move(task));
    sleeper = impl_->takeSleeper();
  }
  if (sleeper) sleeper->wake();
}

TaskHandle RunLoop::postAfter(double seconds, Task task) {
  auto call = std::make_shared<DelayedCall>(std::move(task));
  TimerScheduler::instance().watchCurrentClock();
  double deadline = Clock::current()->now() + durationOrZero(seconds);
  ScheduleKey key{deadline, TimerScheduler::nextSequence()};
  std::weak_ptr<Impl> weak = impl_;
  call->setCancelHook([weak, key] {
    auto impl = weak.lock();
    if (!impl) return;
    // Declared before the lock, so it is destroyed after the lock is released. Dropping the last
    // reference may destroy captured objects whose destructors call back into this loop, which
    // would deadlock under the mutex. The hook in insertTimer keeps the same order.
    Impl::Item removed;
    std::lock_guard lock(impl->mutex);
    auto it = impl->timers.find(key);
    if (it == impl->timers.end()) return;
    removed = std::move(it->second);
    impl->timers.erase(it);
  });
  std::shared_ptr<RunLoopWaiter> sleeper;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->timers.emplace(key, Impl::Item{call, nullptr});
    sleeper = impl_->takeSleeper();
  }
  if (sleeper) sleeper->wake();
  return call;
}

std::shared_ptr<Timer> RunLoop::scheduleTimer(double interval, bool repeats,
                                              std::function<void(Timer&)> block, double tolerance) {
  auto timer = std::make_shared<Timer>(interval, repeats, std::move(block), tolerance);
  TimerScheduler::instance().watchCurrentClock();
  insertTimer(timer, Clock::current()->now() + timer->interval());
  return timer;
}

void RunLoop::insertTimer(const std::shared_ptr<Timer>& timer, double deadline) {
  ScheduleKey key{deadline, TimerScheduler::nextSequence()};
  std::weak_ptr<Impl> weak = impl_;
  std::shared_ptr<RunLoopWaiter> sleeper;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->timers.emplace(key, Impl::Item{nullptr, timer});
    // The entry goes in first and the mutex stays held, so an invalidation on another thread that
    // runs this hook blocks until the block ends and then finds the entry to erase.
    bool valid = timer->setUnschedule([weak, key] {
      auto impl = weak.lock();
      if (!impl) return;
      Impl::Item removed;
      std::lock_guard lock(impl->mutex);
      auto it = impl->timers.find(key);
      if (it == impl->timers.end()) return;
      removed = std::move(it->second);
      impl->timers.erase(it);
    });
    if (!valid) {
      impl_->timers.erase(key);  // invalidated meanwhile
      return;
    }
    sleeper = impl_->takeSleeper();
  }
  if (sleeper) sleeper->wake();
}

// Takes the whole queue as one batch, so what a task posts meanwhile waits for the next call.
// `posts` gets the spare storage in exchange, which saves allocating a new buffer for each batch.
// Returns false only when nothing was queued.
bool RunLoop::runPosts() {
  std::vector<Task> batch;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->posts.empty()) return false;
    batch.swap(impl_->posts);
    impl_->posts.swap(impl_->spare);
    ++impl_->executing;
  }
  size_t next = 0;
  while (next < batch.size()) {
    // Moved into a local so that the task and its captures are destroyed before the next one
    // starts, outside the lock.
    Task task = std::move(batch[next++]);
    task();
    if (impl_->stopRequested.load(std::memory_order_relaxed)) break;
  }
  std::lock_guard lock(impl_->mutex);
  if (next < batch.size()) {
    // Stopped halfway: what is left goes back to the front, in order.
    impl_->posts.insert(impl_->posts.begin(), std::make_move_iterator(batch.begin() + next),
                        std::make_move_iterator(batch.end()));
  }
  batch.clear();
  if (impl_->spare.capacity() < batch.capacity()) impl_->spare.swap(batch);
  --impl_->executing;
  if (impl_->idleWaiters > 0 && impl_->posts.empty() && impl_->executing == 0) {
    impl_->idle.notify_all();
  }
  return true;
}

// Fires the first timer if it is due or, given `exact`, if that key is still the first; false when
// nothing fired. The entry is erased before the callback runs, so the callback can schedule,
// cancel or run the loop again without meeting it.
bool RunLoop::fireOwnTimer(const ScheduleKey* exact, double now, bool isVirtual) {
  Impl::Item item;
  ScheduleKey key;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->timers.empty()) return false;
    auto first = impl_->timers.begin();
    if (exact != nullptr ? !(first->first == *exact) : first->first.deadline > now) return false;
    key = first->first;
    item = std::move(first->second);
    impl_->timers.erase(first);
  }
  if (item.call) {
    item.call->run();
    return true;
  }
  Timer& timer = *item.timer;
  if (timer.repeats() && timer.isValid()) {
    double interval = timer.interval();
    double next = key.deadline + interval;
    // With deadline 10, interval 5 and now 23, `next` starts as 15 and becomes 10 + 5 * 3 = 25. On
    // virtual time missed dates are kept, and each fires in turn.
    if (!isVirtual && next <= now) {
      // Late on real time: skip the missed fire dates, keep the phase.
      next = key.deadline + interval * (std::floor((now - key.deadline) / interval) + 1);
    }
    // Scheduled again before firing, so a block that invalidates the timer finds the new entry in
    // place to remove.
    insertTimer(item.timer, next);
  }
  timer.fire();
  return true;
}

// May return early, since the callers check for work again. The test for posts and the setting of
// `sleeping` share one locked section: a post is either seen here or finds the flag set and wakes
// the waiter. On a virtual clock the timeout stays -1, because passing real time makes nothing due
// there; the advance listener does the waking.
void RunLoop::waitForWork(double limitDeadline, double now, bool isVirtual) {
  std::shared_ptr<RunLoopWaiter> waiter;
  double timeout = -1;
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->posts.empty() || impl_->stopRequested.load()) return;
    double next = limitDeadline;
    if (!impl_->timers.empty()) next = std::min(next, impl_->timers.begin()->first.deadline);
    if (next <= now) return;
    if (!isVirtual && next != kInfinity) timeout = std::min(next - now, kLongestWaitSeconds);
    impl_->sleeping = true;
    waiter = impl_->waiter;
  }
  waiter->wait(timeout);
  std::lock_guard lock(impl_->mutex);
  impl_->sleeping = false;
}

// Also drops an earlier stop request, so stop() ends a run only if it comes after this point.
void RunLoop::becomeCurrent() {
  impl_->owner.store(std::this_thread::get_id());
  impl_->stopRequested.store(false);
}

void RunLoop::run() {
  becomeCurrent();
  TimerScheduler::instance().watchCurrentClock();
  while (!impl_->stopRequested.load()) {
    runPosts();
    if (impl_->stopRequested.load()) break;
    std::shared_ptr<Clock> clock = Clock::current();
    bool isVirtual = clock->isVirtual();
    double now = clock->now();
    // `now` is fixed for the whole pass. On real time a late repeating timer is moved beyond it,
    // so it cannot fire over and over and hold back the posts.
    while (!impl_->stopRequested.load() && fireOwnTimer(nullptr, now, isVirtual)) {
    }
    if (impl_->stopRequested.load()) break;
    waitForWork(kInfinity, clock->now(), isVirtual);
  }
  impl_->stopRequested.store(false);
}

void RunLoop::stop() {
  impl_->stopRequested.store(true);
  impl_->wake();
}

void RunLoop::wakeUp() { impl_->wake(); }

void RunLoop::runFor(double seconds) {
  becomeCurrent();
  std::shared_ptr<Clock> clock = Clock::current();
  if (auto virtualClock = std::dynamic_pointer_cast<VirtualClock>(clock)) {
    runVirtual(*virtualClock, seconds, nullptr);
  } else {
    runReal(seconds, nullptr);
  }
  impl_->stopRequested.store(false);
}

bool RunLoop::runUntil(std::function<bool()> predicate, double limitSeconds) {
  becomeCurrent();
  std::shared_ptr<Clock> clock = Clock::current();
  bool result;
  if (auto virtualClock = std::dynamic_pointer_cast<VirtualClock>(clock)) {
    result = runVirtual(*virtualClock, limitSeconds, &predicate);
  } else {
    result = runReal(limitSeconds, &predicate);
  }
  impl_->stopRequested.store(false);
  return result;
}

// Leaves stopRequested alone, unlike becomeCurrent, so a call from inside a running task does not
// discard a stop meant for the outer run. The time is read after the posts have run, so timers
// they scheduled without delay fire too.
void RunLoop::runPending() {
  impl_->owner.store(std::this_thread::get_id());
  runPosts();
  std::shared_ptr<Clock> clock = Clock::current();
  double now = clock->now();
  bool isVirtual = clock->isVirtual();
  while (!impl_->stopRequested.load() && fireOwnTimer(nullptr, now, isVirtual)) {
  }
}

bool RunLoop::runReal(double seconds, const std::function<bool()>* predicate) {
  std::shared_ptr<Clock> clock = Clock::current();
  double end = clock->now() + durationOrZero(seconds);
  auto satisfied = [&] { return predicate != nullptr && (*predicate)(); };
  if (satisfied()) return true;
  while (!impl_->stopRequested.load()) {
    // The predicate is tested after a whole batch of posts, but after each single timer.
    if (runPosts() && satisfied()) return true;
    if (impl_->stopRequested.load()) break;
    double now = clock->now();
    while (!impl_->stopRequested.load() && fireOwnTimer(nullptr, now, false)) {
      if (satisfied()) return true;
    }
    now = clock->now();
    // Tested after the posts and timers, so even a limit of zero seconds gives one full pass.
    if (now >= end || impl_->stopRequested.load()) break;
    // Another thread may make the predicate true without waking the loop, so sleeps are cut into
    // short slices.
    double limit = predicate != nullptr ? std::min(end, now + kPredicateSliceSeconds) : end;
    waitForWork(limit, now, false);
    if (satisfied()) return true;
  }
  return satisfied();
}

bool RunLoop::pumpUntilQuiet(bool waitForQueues) {
  // Measured on the steady clock, since virtual time stands still during this wait.
  auto progressed = std::chrono::steady_clock::now();
  long finished = QueueActivity::finishedCount();
  while (true) {
    if (runPosts()) {
      if (impl_->stopRequested.load()) return true;
      continue;
    }
    std::shared_ptr<RunLoopWaiter> waiter;
    {
      std::lock_guard lock(impl_->mutex);
      if (!impl_->posts.empty()) continue;
      // Checked with the mutex held: a background task posts its results before it counts as
      // finished, so quiet queues together with an empty `posts` mean that none of their posts is
      // still on its way.
      if (!waitForQueues || QueueActivity::quiet()) return true;
      impl_->sleeping = true;
      waiter = impl_->waiter;
    }
    const auto now = std::chrono::steady_clock::now();
    if (long count = QueueActivity::finishedCount(); count != finished) {
      finished = count;
      progressed = now;
    }
    // The 0.25 s limit on the wait below brings the loop back to this test even if nothing wakes
    // it.
    if (std::chrono::duration<double>(now - progressed).count() > kStallLimitSeconds) {
      ZUB_LOG_WARNING(
          "RunLoop: background queues finished no task in %.0f s of real time; stepping virtual "
          "time without waiting for them",
          kStallLimitSeconds);
      std::lock_guard lock(impl_->mutex);
      impl_->sleeping = false;
      return false;
    }
    // A queue that becomes idle, or a post, wakes the waiter (wakes are sticky).
    if (!QueueActivity::quiet()) waiter->wait(0.25);
    std::lock_guard lock(impl_->mutex);
    impl_->sleeping = false;
  }
}

// Drains all work at the current instant, tests the predicate, then fires one timer, the earliest
// among this loop's own and the scheduler's. Going back to the pump after each firing lets its
// effects, new timers included, count before the next choice. With timers at 30 and 60 and an end
// of 95, the clock moves to 30, 60 and 95.
bool RunLoop::runVirtual(VirtualClock& clock, double seconds,
                         const std::function<bool()>* predicate) {
  TimerScheduler& scheduler = TimerScheduler::instance();
  scheduler.watchCurrentClock();
  scheduler.beginStepping();
  std::weak_ptr<Impl> weak = impl_;
  int quietToken = QueueActivity::addQuietListener([weak] {
    if (auto impl = weak.lock()) impl->wake();
  });
  const double end = clock.now() + durationOrZero(seconds);
  bool reachedEnd = false;
  bool result = false;
  bool waitForQueues = true;
  while (true) {
    // Once the queues have stalled this stays false, so the stall limit is waited out once per
    // call and not at each step.
    waitForQueues = pumpUntilQuiet(waitForQueues) && waitForQueues;
    if (predicate != nullptr && (*predicate)()) {
      result = true;
      break;
    }
    if (impl_->stopRequested.load()) break;
    std::optional<ScheduleKey> mine;
    {
      std::lock_guard lock(impl_->mutex);
      if (!impl_->timers.empty()) mine = impl_->timers.begin()->first;
    }
    std::optional<ScheduleKey> theirs = scheduler.earliest();
    // Whole keys are compared, so at equal deadlines the sequence number decides which side goes
    // first.
    bool pickMine = mine && (!theirs || *mine < *theirs);
    std::optional<ScheduleKey> next = pickMine ? mine : theirs;
    if (next && next->deadline <= end) {
      clock.advanceTo(next->deadline);
      if (pickMine) {
        // If the timer was cancelled since it was picked, or an earlier one was added, this fires
        // nothing and the next round chooses again.
        fireOwnTimer(&*next, next->deadline, true);
      } else {
        scheduler.fireIfFirst(*next);
      }
      continue;
    }
    if (!reachedEnd) {
      reachedEnd = true;
      clock.advanceTo(end);
      continue;  // pump once more, and fire what became due exactly at the end
    }
    break;
  }
  QueueActivity::removeQuietListener(quietToken);
  scheduler.endStepping();
  return result;
}

void RunLoop::sync(Task task) { runSynchronously(*this, std::move(task)); }

bool RunLoop::isCurrent() const { return impl_->owner.load() == std::this_thread::get_id(); }

void RunLoop::waitUntilIdle() {
  if (isCurrent()) {
    // Blocking here would never end, since this thread is the one that runs the posts. Each round
    // is one batch; the limit ends the loop when tasks keep posting new ones.
    for (int round = 0; round < 10000 && runPosts(); ++round) {
    }
    return;
  }
  std::unique_lock lock(impl_->mutex);
  ++impl_->idleWaiters;
  impl_->idle.wait(lock, [&] { return impl_->posts.empty() && impl_->executing == 0; });
  --impl_->idleWaiters;
}

void RunLoop::setWaiter(std::shared_ptr<RunLoopWaiter> waiter) {
  std::shared_ptr<RunLoopWaiter> previous;
  {
    std::lock_guard lock(impl_->mutex);
    previous = impl_->waiter;
    impl_->waiter = waiter ? std::move(waiter) : std::make_shared<ConditionWaiter>();
  }
  // The loop may be asleep in the old waiter; this makes it return, and its next sleep uses the
  // new one.
  previous->wake();
}

}  // namespace platform
