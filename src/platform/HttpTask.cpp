/*
 * Carries a transfer's results to the caller through `poster_` and reports at most one end. Each
 * post function wraps a delivery that runs later and checks for cancellation again at that point.
 * `ended_` lets the first end win. `mutex_` guards delegate, completion and pending bytes, and is
 * released before a callback runs, so a callback may call cancel().
 */
#include "platform/HttpTask.h"

#include "platform/HttpNetworkThread.h"

namespace platform {

// `streaming_` and `wantsRequestCallbacks_` read parameters that later members move away. Members
// initialise in the order the class declares them, not in the order listed here.
HttpTask::HttpTask(uint64_t identifier, HttpRequest request,
                   std::shared_ptr<HttpTaskDelegate> delegate, Completion completion,
                   CallbackPoster poster)
    : identifier_(identifier),
      originalRequest_(std::move(request)),
      poster_(std::move(poster)),
      streaming_(completion == nullptr),
      wantsRequestCallbacks_(delegate != nullptr && delegate->wantsRequestCallbacks()),
      delegate_(std::move(delegate)),
      completion_(std::move(completion)) {}

void HttpTask::cancel() {
  if (cancelled_.exchange(true)) return;
  std::shared_ptr<HttpTaskDelegate> released;
  Completion releasedCompletion;
  {
    std::lock_guard lock(mutex_);
    // Moved out so that their destructors run after the lock is released.
    released = std::move(delegate_);
    releasedCompletion = std::move(completion_);
    pendingData_.clear();
  }
  if (auto network = network_.lock()) network->cancel(identifier_);
  // `released` may be the caller itself: it goes when this frame ends, after the caller's own
  // reference has kept it alive through the call.
}

void HttpTask::post(std::function<void(HttpTask&)> delivery) {
  if (cancelled_.load() || !poster_) return;
  poster_([self = shared_from_this(), delivery = std::move(delivery)] {
    if (self->cancelled_.load()) return;
    delivery(*self);
  });
}

void HttpTask::postResponse(HttpResponse response) {
  post([response = std::move(response)](HttpTask& task) {
    if (auto delegate = task.activeDelegate()) delegate->didReceiveResponse(task, response);
  });
}

void HttpTask::postData(const char* bytes, size_t length) {
  {
    std::lock_guard lock(mutex_);
    // cancel() sets the flag before it takes this lock to clear the bytes, so none can be left
    // behind after it.
    if (cancelled_.load()) return;
    pendingData_.append(bytes, length);
    // Pieces of 3000 and 2000 bytes that arrive before the delivery runs reach the delegate as one
    // call with 5000.
    if (dataPosted_) return;
    dataPosted_ = true;
  }
  // One delivery takes everything that arrived before it runs.
  post([](HttpTask& task) {
    std::string data;
    {
      std::lock_guard lock(task.mutex_);
      data.swap(task.pendingData_);
      // Cleared under the same lock as the swap, so bytes that come later post a new delivery.
      task.dataPosted_ = false;
    }
    if (data.empty()) return;
    if (auto delegate = task.activeDelegate()) delegate->didReceiveData(task, data);
  });
}

void HttpTask::postFinish() {
  post([](HttpTask& task) { task.endWithFinish(); });
}

void HttpTask::postFailure(Error error) {
  post([error = std::move(error)](HttpTask& task) { task.endWithFailure(error); });
}

void HttpTask::postReply(Result<HttpReply> reply) {
  post([reply = std::move(reply)](HttpTask& task) mutable { task.endWithReply(std::move(reply)); });
}

// The returned reference keeps the delegate alive through its callback, even if cancel() lets go
// of it meanwhile.
std::shared_ptr<HttpTaskDelegate> HttpTask::activeDelegate() {
  if (cancelled_.load()) return nullptr;
  std::lock_guard lock(mutex_);
  return delegate_;
}

void HttpTask::endWithFinish() {
  if (cancelled_.load() || ended_.exchange(true)) return;
  std::shared_ptr<HttpTaskDelegate> delegate;
  {
    std::lock_guard lock(mutex_);
    delegate = std::move(delegate_);
  }
  if (delegate) delegate->didFinish(*this);
}

void HttpTask::endWithFailure(const Error& error) {
  if (!streaming_) {
    // Must come before `ended_` is set: endWithReply sets it itself and would otherwise return
    // without calling the completion.
    endWithReply(error);
    return;
  }
  if (cancelled_.load() || ended_.exchange(true)) return;
  std::shared_ptr<HttpTaskDelegate> delegate;
  {
    std::lock_guard lock(mutex_);
    delegate = std::move(delegate_);
  }
  if (delegate) delegate->didFail(*this, error);
}

void HttpTask::endWithReply(Result<HttpReply> reply) {
  if (cancelled_.load() || ended_.exchange(true)) return;
  Completion completion;
  {
    std::lock_guard lock(mutex_);
    completion = std::move(completion_);
  }
  if (completion) completion(std::move(reply));
}

}  // namespace platform
