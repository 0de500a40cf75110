/*
 * Keeps entries in a map ordered by deadline and sequence, and fires them from the front. On the
 * system clock threadMain() sleeps until the front is due; on a virtual clock firing comes from
 * schedule(), from an advance, or from a stepping loop through fireIfFirst(). mutex_ guards the
 * map and is released before fire() runs, while fireMutex_ lets one thread fire at a time. Where
 * both are held, fireMutex_ is taken first.
 */
#include "platform/TimerScheduler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

#include "platform/Clock.h"

namespace platform {
namespace {

std::atomic<uint64_t> gSequence{1};
// fireMutex_ is recursive, so a fire() that schedules a due entry re-enters fireDue() on the same
// thread. This flag turns the inner call away, and the outer loop picks the entry up in order.
thread_local bool tFiringDue = false;

}  // namespace

TimerScheduler& TimerScheduler::instance() {
  // Never destroyed, so that queues and threads that outlive static destruction may still use
  // it; its thread is joined at exit.
  static TimerScheduler* scheduler = [] {
    auto* made = new TimerScheduler;
    std::atexit([] { instance().stop(); });
    return made;
  }();
  return *scheduler;
}

uint64_t TimerScheduler::nextSequence() {
  return gSequence.fetch_add(1, std::memory_order_relaxed);
}

TimerScheduler::TimerScheduler() {
  Clock::current();  // the clock slot is made first, so it is destroyed after the thread stops
  thread_ = std::thread([this] { threadMain(); });
}

void TimerScheduler::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    // The thread's waits test only generation_, so setting stop_ alone would not end them.
    ++generation_;
  }
  condition_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TimerScheduler::schedule(const std::shared_ptr<ScheduledEntry>& entry, double deadline) {
  std::shared_ptr<Clock> clock = Clock::current();
  bool isVirtual = clock->isVirtual();
  // Comes before the entry is added, so that an advance right after that already reaches the
  // scheduler.
  if (isVirtual) watch(clock);
  {
    std::lock_guard lock(mutex_);
    // Must precede the new key, since the old key is what finds the entry in the map.
    if (entry->scheduled_) entries_.erase(entry->key_);
    entry->key_ = ScheduleKey{deadline, nextSequence()};
    entry->scheduled_ = true;
    auto [it, inserted] = entries_.emplace(entry->key_, entry);
    // Only a new front changes how long the thread may sleep: while it waits for 10, an entry at
    // 12 leaves it asleep and one at 5 wakes it.
    if (it == entries_.begin()) ++generation_;
  }
  condition_.notify_one();
  if (isVirtual && deadline <= clock->now()) fireDue();
}

void TimerScheduler::unschedule(ScheduledEntry& entry) {
  std::lock_guard lock(mutex_);
  if (!entry.scheduled_) return;
  entries_.erase(entry.key_);
  entry.scheduled_ = false;
}

std::optional<ScheduleKey> TimerScheduler::earliest() const {
  std::lock_guard lock(mutex_);
  if (entries_.empty()) return std::nullopt;
  return entries_.begin()->first;
}

bool TimerScheduler::fireIfFirst(const ScheduleKey& key) {
  std::lock_guard fireLock(fireMutex_);
  std::shared_ptr<ScheduledEntry> entry;
  {
    std::lock_guard lock(mutex_);
    // The sequence is compared too, so an entry rescheduled for the same deadline no longer
    // matches an old key.
    if (stop_ || entries_.empty() || !(entries_.begin()->first == key)) return false;
    entry = std::move(entries_.begin()->second);
    entries_.erase(entries_.begin());
    entry->scheduled_ = false;
  }
  entry->fire(key.deadline);
  return true;
}

void TimerScheduler::fireDue() {
  std::lock_guard fireLock(fireMutex_);
  if (stepping_ > 0 || tFiringDue) return;  // the stepping loop or the outer call fires them
  tFiringDue = true;
  // Read once for the whole pass. At 5, entries at 3 and 5 fire and one at 7 stays; an entry that
  // a fire() adds at 4 still fires in this pass.
  double now = Clock::current()->now();
  while (true) {
    std::shared_ptr<ScheduledEntry> entry;
    ScheduleKey key;
    {
      std::lock_guard lock(mutex_);
      if (stop_ || entries_.empty() || entries_.begin()->first.deadline > now) break;
      key = entries_.begin()->first;
      entry = std::move(entries_.begin()->second);
      entries_.erase(entries_.begin());
      entry->scheduled_ = false;
    }
    entry->fire(key.deadline);
  }
  tFiringDue = false;
}

void TimerScheduler::beginStepping() {
  std::lock_guard fireLock(fireMutex_);
  ++stepping_;
}

void TimerScheduler::endStepping() {
  {
    std::lock_guard fireLock(fireMutex_);
    --stepping_;
  }
  // Does nothing while another stepping is still counted.
  if (Clock::current()->isVirtual()) fireDue();  // entries scheduled due while stepping ended
}

void TimerScheduler::watchCurrentClock() {
  std::shared_ptr<Clock> clock = Clock::current();
  if (clock->isVirtual()) watch(clock);
}

void TimerScheduler::watch(const std::shared_ptr<Clock>& clock) {
  std::lock_guard lock(watchMutex_);
  for (auto it = watched_.begin(); it != watched_.end();) {
    // Tested before the address, because a new clock may occupy the address of a destroyed one.
    if (it->clock.expired()) {
      it = watched_.erase(it);
    } else if (it->identity == clock.get()) {
      return;
    } else {
      ++it;
    }
  }
  auto virtualClock = std::dynamic_pointer_cast<VirtualClock>(clock);
  if (!virtualClock) return;
  int token = virtualClock->addAdvanceListener([this] { onAdvance(); });
  watched_.push_back(WatchedClock{clock, clock.get(), token});
}

int TimerScheduler::addAdvanceListener(std::function<void()> listener) {
  std::lock_guard lock(watchMutex_);
  int token = nextListenerToken_++;
  advanceListeners_[token] = std::move(listener);
  return token;
}

void TimerScheduler::removeAdvanceListener(int token) {
  std::lock_guard lock(watchMutex_);
  advanceListeners_.erase(token);
}

void TimerScheduler::onAdvance() {
  fireDue();
  std::vector<std::function<void()>> listeners;
  {
    std::lock_guard lock(watchMutex_);
    // Copied so that listeners run unlocked and may add or remove listeners themselves; one
    // removed meanwhile can still run from this copy.
    for (auto& [token, listener] : advanceListeners_) listeners.push_back(listener);
  }
  for (auto& listener : listeners) listener();
}

void TimerScheduler::threadMain() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    uint64_t seen = generation_;
    if (entries_.empty()) {
      condition_.wait(lock, [&] { return generation_ != seen; });
      continue;
    }
    std::shared_ptr<Clock> clock = Clock::current();
    // The one-second limit lets the thread notice that the current clock has been replaced.
    if (clock->isVirtual()) {
      // Virtual time moves only through advances, which fire what is due themselves.
      condition_.wait_for(lock, std::chrono::seconds(1), [&] { return generation_ != seen; });
      continue;
    }
    double now = clock->now();
    auto first = entries_.begin();
    if (first->first.deadline <= now) {
      ScheduleKey key = first->first;
      std::shared_ptr<ScheduledEntry> entry = std::move(first->second);
      entries_.erase(first);
      entry->scheduled_ = false;
      // Released before fireMutex_ is taken: fireDue() locks the two in the opposite order, and
      // holding both here could deadlock.
      lock.unlock();
      {
        std::lock_guard fireLock(fireMutex_);
        entry->fire(key.deadline);
      }
      // Drops the reference while unlocked, so an entry's destructor does not run under mutex_.
      entry.reset();
      lock.lock();
      continue;
    }
    // Capped at one day, as an infinite wait would not fit the clock's duration; the loop then
    // looks again and goes back to sleep.
    double wait = std::min(first->first.deadline - now, 86400.0);  // infinity: never due
    condition_.wait_for(lock, std::chrono::duration<double>(wait),
                        [&] { return generation_ != seen; });
  }
}

}  // namespace platform
