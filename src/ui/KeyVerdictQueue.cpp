#include "ui/KeyVerdictQueue.h"

namespace ui {

std::shared_ptr<KeyVerdictQueue> KeyVerdictQueue::create(Ask ask) {
  return std::shared_ptr<KeyVerdictQueue>(new KeyVerdictQueue(std::move(ask)));
}

void KeyVerdictQueue::keyArrived(const AccessibleKeyEvent& key) {
  const uint64_t serial = nextSerial_++;
  keys_.push_back(Key{serial, key, std::nullopt, {}});
  if (!ask_) {
    settle(serial, false);
    return;
  }
  askNext();
}

void KeyVerdictQueue::askNext() {
  if (asking_) return;
  for (const Key& key : keys_) {
    if (key.consumed) continue;
    asking_ = true;
    ask_(key.event, [weak = weak_from_this(), serial = key.serial](bool consumed) {
      auto self = weak.lock();
      if (!self) return;
      self->asking_ = false;
      self->settle(serial, consumed);
      self->askNext();
    });
    return;
  }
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
    std::vector<std::function<void()>> actions = std::move(front.actions);
    front.actions.clear();
    const bool consumed = *front.consumed;
    const bool newest = keys_.size() == 1;
    if (!newest) keys_.pop_front();
    if (!consumed) {
      for (auto& action : actions) action();
    }
    if (newest && keys_.size() == 1 && keys_.front().actions.empty()) break;
  }
  releasing_ = false;
}

}  // namespace ui
