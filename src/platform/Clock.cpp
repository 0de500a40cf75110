/*
 * Supplies the process-wide current clock and its two kinds, real and virtual. The current one
 * sits in a slot behind a mutex; callers get a shared pointer, so replacing the clock doesn't
 * destroy one still in use. VirtualClock changes its time under its own mutex, then runs its
 * listeners with the mutex released.
 */
#include "platform/Clock.h"

#include <chrono>
#include <cmath>
#include <vector>

namespace platform {
namespace {

// Neither is ever destroyed: work still running on queue threads while the process exits reads
// the clock after static destruction has begun.
std::mutex& clockMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::shared_ptr<Clock>& currentSlot() {
  static auto* clock = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
  return *clock;
}

}  // namespace

std::shared_ptr<Clock> Clock::current() {
  std::lock_guard lock(clockMutex());
  return currentSlot();
}

void Clock::setCurrent(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(clockMutex());
  currentSlot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

double SystemClock::now() const {
  using namespace std::chrono;
  // Only differences mean anything: the steady clock's starting point is unspecified.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int64_t SystemClock::wallMillis() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

VirtualClock::VirtualClock(int64_t startWallMillis) : startWallMillis_(startWallMillis) {}

double VirtualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

int64_t VirtualClock::wallMillis() const {
  std::lock_guard lock(mutex_);
  return startWallMillis_ + wallOffsetMillis_ + static_cast<int64_t>(std::floor(now_ * 1000.0));
}

void VirtualClock::advance(double seconds) {
  std::vector<std::function<void()>> listeners;
  {
    std::lock_guard lock(mutex_);
    if (seconds > 0) now_ += seconds;
    // Listeners are copied so they can read the clock or add and remove listeners without
    // deadlock. One removed after the copy still runs this time.
    for (auto& [token, listener] : listeners_) listeners.push_back(listener);
  }
  for (auto& listener : listeners) listener();
}

void VirtualClock::advanceTo(double time) {
  std::vector<std::function<void()>> listeners;
  {
    std::lock_guard lock(mutex_);
    // Assigned, not added, so now() equals the deadline with no rounding error.
    if (time > now_) now_ = time;
    for (auto& [token, listener] : listeners_) listeners.push_back(listener);
  }
  for (auto& listener : listeners) listener();
}

void VirtualClock::setWallMillis(int64_t millis) {
  std::lock_guard lock(mutex_);
  // With start 1000 and now_ 2.5, setting 5000 stores 5000 - 1000 - 2500 = 1500, so wallMillis()
  // gives 5000.
  wallOffsetMillis_ = millis - startWallMillis_ - static_cast<int64_t>(std::floor(now_ * 1000.0));
}

int VirtualClock::addAdvanceListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  int token = nextToken_++;
  listeners_[token] = std::move(listener);
  return token;
}

void VirtualClock::removeAdvanceListener(int token) {
  std::lock_guard lock(mutex_);
  listeners_.erase(token);
}

}  // namespace platform
