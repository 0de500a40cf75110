/*
 * Keeps key events in arrival order and lets them go from the front as verdicts come in. With an
 * asker, a new key joins keys_, which holds its actions, and toOffer_, from which askNext hands
 * out one key at a time. A verdict or a passed deadline ends in settle, which records the decision
 * and calls release. The asker and the actions can call back in, so offering_ and releasing_ leave
 * further work to the loop already running.
 */
#include "ui/KeyVerdictQueue.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/WeakCall.h"

namespace ui {

std::shared_ptr<KeyVerdictQueue> KeyVerdictQueue::create(Ask ask, double holdLimit) {
  return std::shared_ptr<KeyVerdictQueue>(new KeyVerdictQueue(std::move(ask), holdLimit));
}

KeyVerdictQueue::~KeyVerdictQueue() {
  if (expiry_) expiry_->cancel();
}

void KeyVerdictQueue::keyArrived(const AccessibleKeyEvent& key) {
  const uint64_t serial = nextSerial_++;
  const double deadline = platform::Clock::current()->now() + holdLimit_;
  keys_.push_back(Key{serial, deadline, key, std::nullopt, {}});
  if (!ask_) {
    settle(serial, false);
    return;
  }
  toOffer_.emplace_back(serial, key);
  askNext();
  scheduleExpiry();
}

void KeyVerdictQueue::askNext() {
  if (offering_) return;  // an answer given at once: the loop below goes on
  offering_ = true;
  while (asking_ == 0 && !toOffer_.empty()) {
    auto offered = std::move(toOffer_.front());
    toOffer_.pop_front();
    const auto serial = offered.first;
    // Set before the call, because the verdict may come inside it: answered would reject that
    // verdict, and asking_ would then stay set and block later keys.
    asking_ = serial;
    ask_(offered.second, [weak = weak_from_this(), serial](bool consumed) {
      if (auto self = weak.lock()) self->answered(serial, consumed);
    });
  }
  offering_ = false;
}

void KeyVerdictQueue::answered(uint64_t serial, bool consumed) {
  // A repeated verdict stops here, as asking_ has moved on.
  if (asking_ != serial) return;
  asking_ = 0;
  // A key let through when its time ran out is gone or decided already: its verdict changes
  // nothing.
  settle(serial, consumed);
  askNext();
  scheduleExpiry();
}

void KeyVerdictQueue::scheduleExpiry() {
  const Key* first = nullptr;
  // Keys share one hold limit, so the first undecided one expires next: with a limit of 3,
  // arrivals at 0 and 1 run out at 3 and 4.
  for (const Key& key : keys_) {
    if (!key.consumed) {
      first = &key;
      break;
    }
  }
  if (first == nullptr) {
    if (expiry_) expiry_->cancel();
    expiry_ = nullptr;
    return;
  }
  if (expiry_ && !expiry_->isCancelled() && expiryDeadline_ == first->deadline) return;
  if (expiry_) expiry_->cancel();
  expiryDeadline_ = first->deadline;
  const double delay = std::max(0.0, first->deadline - platform::Clock::current()->now());
  expiry_ = platform::RunLoop::main().postAfter(
      delay, platform::weakCall(weak_from_this(), &KeyVerdictQueue::expire));
}

void KeyVerdictQueue::expire() {
  expiry_ = nullptr;
  const double now = platform::Clock::current()->now();
  // Serials are gathered first, because settle can run actions that change keys_ and invalidate
  // the loop over it.
  std::vector<uint64_t> late;
  for (const Key& key : keys_) {
    if (!key.consumed && key.deadline <= now) late.push_back(key.serial);
  }
  // Let through, but still offered in their turn: the readers hear every key.
  for (uint64_t serial : late) settle(serial, false);
  scheduleExpiry();
}

void KeyVerdictQueue::handle(std::function<void()> action) {
  if (!action) return;
  if (keys_.empty()) {
    action();
    return;
  }
  keys_.back().actions.push_back(std::move(action));
  release();
}

bool KeyVerdictQueue::isWaiting() const {
  for (const Key& key : keys_) {
    if (!key.consumed) return true;
  }
  return false;
}

void KeyVerdictQueue::settle(uint64_t serial, bool consumed) {
  for (Key& key : keys_) {
    // The first decision stands; a later one finds consumed already set.
    if (key.serial == serial && !key.consumed) {
      key.consumed = consumed;
      break;
    }
  }
  release();
}

void KeyVerdictQueue::release() {
  if (releasing_) return;  // an action that makes more events: the loop below takes them
  releasing_ = true;
  while (!keys_.empty() && keys_.front().consumed) {
    Key& front = keys_.front();
    // Moved out before running, since an action may add to this key or pop_front may destroy it.
    std::vector<std::function<void()>> actions = std::move(front.actions);
    front.actions.clear();
    const bool consumed = *front.consumed;
    const bool newest = keys_.size() == 1;
    if (!newest) keys_.pop_front();
    if (!consumed) {
      for (auto& action : actions) action();
    }
    // The newest key stays, even when decided; actions or keys added meanwhile send the loop round
    // again.
    if (newest && keys_.size() == 1 && keys_.front().actions.empty()) break;
  }
  releasing_ = false;
}

}  // namespace ui
