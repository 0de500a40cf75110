#include "platform/NotificationCenter.h"

#include <algorithm>

namespace platform {
namespace {

// The observers whose handlers this thread is running, innermost last.
thread_local std::vector<const void*> tDelivering;

}  // namespace

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never destroyed: threads may still post while the process exits.
  static NotificationCenter* center = new NotificationCenter;
  return *center;
}

ObserverToken NotificationCenter::addObserver(const std::string& name, const void* sender,
                                              std::function<void(const Notification&)> handler) {
  auto observer = std::make_shared<Observer>();
  observer->name = name;
  observer->sender = sender;
  observer->handler = std::move(handler);
  std::lock_guard lock(mutex_);
  observer->token = nextToken_++;
  auto& list = byName_[name];
  auto updated = list ? std::make_shared<ObserverList>(*list) : std::make_shared<ObserverList>();
  updated->push_back(observer);
  list = std::move(updated);
  byToken_[observer->token] = observer;
  return observer->token;
}

void NotificationCenter::removeObserver(ObserverToken token) {
  std::shared_ptr<Observer> observer;
  std::unique_lock lock(mutex_);
  auto found = byToken_.find(token);
  if (found == byToken_.end()) return;
  observer = std::move(found->second);
  byToken_.erase(found);
  observer->removed.store(true);
  auto listIt = byName_.find(observer->name);
  if (listIt != byName_.end()) {
    auto updated = std::make_shared<ObserverList>(*listIt->second);
    updated->erase(std::remove(updated->begin(), updated->end(), observer), updated->end());
    if (updated->empty()) {
      byName_.erase(listIt);
    } else {
      listIt->second = std::move(updated);
    }
  }
  // Calls of this handler on this thread (removal from inside it) are not waited for.
  int own = static_cast<int>(std::count(tDelivering.begin(), tDelivering.end(), observer.get()));
  callsFinished_.wait(lock, [&] { return observer->calls.load() <= own; });
  std::function<void(const Notification&)> handler;
  if (observer->calls.load() == 0) handler = std::move(observer->handler);
  lock.unlock();
  // `handler` and what it holds are released here, outside the lock.
}

void NotificationCenter::post(const std::string& name, const void* sender, UserInfo userInfo) {
  post(Notification{name, sender, std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
  std::shared_ptr<const ObserverList> observers;
  {
    std::lock_guard lock(mutex_);
    auto found = byName_.find(notification.name);
    if (found == byName_.end()) return;
    observers = found->second;
  }
  for (const auto& observer : *observers) {
    if (observer->sender != nullptr && observer->sender != notification.sender) continue;
    // Either this post sees the removal, or removeObserver sees this call and waits for it
    // (both sides use sequentially consistent operations).
    observer->calls.fetch_add(1);
    if (observer->removed.load()) {
      finishCall(*observer);
      continue;
    }
    tDelivering.push_back(observer.get());
    observer->handler(notification);
    tDelivering.pop_back();
    finishCall(*observer);
  }
}

void NotificationCenter::finishCall(Observer& observer) {
  if (observer.calls.fetch_sub(1) == 1 && observer.removed.load()) {
    std::lock_guard lock(mutex_);  // the remover checks and waits under this lock
    callsFinished_.notify_all();
  }
}

}  // namespace platform
