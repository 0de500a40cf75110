#pragma once

#include <functional>
#include <memory>

namespace platform {

// A unit of work handed to a queue or a run loop.
using Task = std::function<void()>;

// Handle of a delayed call, timer or timer source. cancel() is idempotent and safe from any
// thread; once cancel() has returned, the task does not start (a run already under way
// finishes). Dropping a handle does not cancel a delayed call.
class Cancellable {
 public:
  virtual ~Cancellable() = default;
  virtual void cancel() = 0;
  virtual bool isCancelled() const = 0;
};

using TaskHandle = std::shared_ptr<Cancellable>;

}  // namespace platform
