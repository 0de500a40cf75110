#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/Task.h"

namespace platform {

// The one way a posted or delayed call reaches an object that may die before it runs: the call
// holds a weak reference, and does nothing once the object is gone.
//
// Every class whose methods are posted, delayed or called back later follows the same pattern:
// it derives from std::enable_shared_from_this, captures weak_from_this() (never `this` or a
// shared_ptr to itself), keeps the handles of its timers and cancels them in its destructor. A
// member that hands out weak references to the object (a weak_ptr to itself, a token that
// checks liveness) is declared last, so those references die before the other members.
//
//   // Shows the waiting text of an unanswered question and replaces it as time passes.
//   // Main loop only.
//   class WaitingText : public std::enable_shared_from_this<WaitingText> {
//    public:
//     ~WaitingText() { if (timer_) timer_->cancel(); }
//     void start(platform::RunLoop& loop, double interval) {
//       timer_ = loop.postAfter(interval,
//                               platform::weakCall(weak_from_this(), &WaitingText::advance));
//     }
//     void fetch(Transport& transport) {
//       transport.send(request, platform::weakCallback(weak_from_this(),
//           [](WaitingText& self, const Reply& reply) { self.show(reply); }));
//     }
//    private:
//     void advance();
//     platform::TaskHandle timer_;
//   };

// A task that calls `method` on the object if it still exists.
template <class T>
Task weakCall(std::weak_ptr<T> weak, void (T::*method)()) {
  return [weak = std::move(weak), method] {
    if (auto strong = weak.lock()) ((*strong).*method)();
  };
}

// A task that calls f(object) if the object still exists.
template <class T, class F>
Task weakCall(std::weak_ptr<T> weak, F f) {
  return [weak = std::move(weak), f = std::move(f)]() mutable {
    if (auto strong = weak.lock()) std::invoke(f, *strong);
  };
}

// A callback with arguments (completion handlers): calls f(object, args...) if the object still
// exists. Converts to any std::function<void(Args...)>.
template <class T, class F>
auto weakCallback(std::weak_ptr<T> weak, F f) {
  return [weak = std::move(weak), f = std::move(f)](auto&&... args) mutable {
    if (auto strong = weak.lock()) std::invoke(f, *strong, std::forward<decltype(args)>(args)...);
  };
}

}  // namespace platform
