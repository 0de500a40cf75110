#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/CallbackPoster.h"
#include "platform/Error.h"
#include "platform/HttpRequest.h"
#include "platform/HttpResponse.h"
#include "platform/HttpTaskDelegate.h"

namespace platform {

class HttpNetworkThread;

// One request under way, as returned by HttpClient. Any thread may hold it.
//
// cancel() stops the request. Called on the callback thread (the main run loop), it guarantees
// that no callback of this task runs after it returns, including callbacks already posted: each
// posted callback checks the task's cancelled flag when it runs. From another thread it stops
// every callback that has not started yet.
class HttpTask : public std::enable_shared_from_this<HttpTask> {
 public:
  using Completion = std::function<void(Result<HttpReply>)>;

  HttpTask(uint64_t identifier, HttpRequest request, std::shared_ptr<HttpTaskDelegate> delegate,
           Completion completion, CallbackPoster poster);
  HttpTask(const HttpTask&) = delete;
  HttpTask& operator=(const HttpTask&) = delete;

  uint64_t identifier() const { return identifier_; }
  const HttpRequest& originalRequest() const { return originalRequest_; }

  void cancel();
  bool isCancelled() const { return cancelled_.load(); }
  // True once the last callback has been delivered (or the task was cancelled).
  bool isFinished() const { return ended_.load() || cancelled_.load(); }

 private:
  friend class HttpClient;
  friend class HttpNetworkThread;

  // Network side: post deliveries to the callback thread.
  void postResponse(HttpResponse response);
  void postData(const char* bytes, size_t length);
  void postFinish();
  void postFailure(Error error);
  void postReply(Result<HttpReply> reply);
  void post(std::function<void(HttpTask&)> delivery);

  // Callback side.
  std::shared_ptr<HttpTaskDelegate> activeDelegate();
  void endWithFailure(const Error& error);
  void endWithReply(Result<HttpReply> reply);
  void endWithFinish();

  const uint64_t identifier_;
  const HttpRequest originalRequest_;
  const CallbackPoster poster_;
  const bool streaming_;  // delegate callbacks rather than one completion
  const bool wantsRequestCallbacks_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> ended_{false};
  std::weak_ptr<HttpNetworkThread> network_;

  std::mutex mutex_;
  std::shared_ptr<HttpTaskDelegate> delegate_;
  Completion completion_;
  std::string pendingData_;
  bool dataPosted_ = false;
};

}  // namespace platform
