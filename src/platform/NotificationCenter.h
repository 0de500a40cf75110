#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/UserInfo.h"

namespace platform {

struct Notification {
  std::string name;
  const void* sender = nullptr;
  UserInfo userInfo;
};

using ObserverToken = uint64_t;

// Process-wide named notifications. Observers are called synchronously on the posting thread,
// in the order they were added, outside any lock: a handler may post, add or remove observers
// (itself included). An observer removed during a post, by itself or by another thread, is not
// called after removeObserver has returned; when the handler is running on another thread at
// that moment, removeObserver waits for it to return, so an object may remove its observer in
// its destructor and be sure it is not called any more. An observer added during a post is
// called from the next post on. (Two handlers running on two threads must not each remove the
// other's observer: each removal would wait for the other handler.) Any thread.
//
//   token_ = platform::NotificationCenter::defaultCenter().addObserver(
//       "ZubStoreUpdatedNotification", nullptr,
//       [weak = weak_from_this()](const platform::Notification& note) {
//         if (auto self = weak.lock()) self->storeUpdated(note);
//       });
//   ...
//   ~Conversation() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }
class NotificationCenter {
 public:
  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // The process's centre (never destroyed).
  static NotificationCenter& defaultCenter();

  // Calls `handler` for each post of `name` from `sender` (nullptr: from any sender).
  ObserverToken addObserver(const std::string& name, const void* sender,
                            std::function<void(const Notification&)> handler);
  // After return, the handler is not called again. Unknown tokens are ignored.
  void removeObserver(ObserverToken token);
  void post(const std::string& name, const void* sender = nullptr, UserInfo userInfo = {});
  // Delivers a prepared notification.
  void post(const Notification& notification);

 private:
  struct Observer {
    ObserverToken token = 0;
    std::string name;
    const void* sender = nullptr;
    std::function<void(const Notification&)> handler;
    std::atomic<bool> removed{false};
    std::atomic<int> calls{0};  // calls under way
  };
  using ObserverList = std::vector<std::shared_ptr<Observer>>;

  void finishCall(Observer& observer);

  std::mutex mutex_;
  std::condition_variable callsFinished_;
  // Copy-on-write lists per name, so that a post copies one pointer under the lock.
  std::unordered_map<std::string, std::shared_ptr<const ObserverList>> byName_;
  std::map<ObserverToken, std::shared_ptr<Observer>> byToken_;
  ObserverToken nextToken_ = 1;
};

}  // namespace platform
