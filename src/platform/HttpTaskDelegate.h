#pragma once

#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/HttpRequest.h"
#include "platform/HttpResponse.h"

namespace platform {

class HttpTask;

// Hears how a streamed request goes, on the client's callback thread (the main run loop). In
// order: didReceiveResponse, didReceiveData any number of times, then exactly one of didFinish and
// didFail; nothing at all once the task has been cancelled. The task holds its delegate strongly
// until that last call (or the cancel), then lets it go.
class HttpTaskDelegate {
 public:
  virtual ~HttpTaskDelegate() = default;

  // For callers that follow redirects themselves: when this returns true, willSendRequest is
  // asked before the first request (with no redirect reply) and before each redirect is
  // followed (with the redirect reply). Returning the request (as is, or changed) sends it;
  // returning nothing stops: before the first request the task fails with Cancelled, at a
  // redirect the redirect reply becomes the reply. Redirect targets must be http or https and
  // count against the request's hop limit.
  virtual bool wantsRequestCallbacks() const { return false; }
  virtual std::optional<HttpRequest> willSendRequest(HttpTask& task, HttpRequest request,
                                                     const HttpResponse* redirectResponse) {
    (void)task;
    (void)redirectResponse;
    return request;
  }

  virtual void didReceiveResponse(HttpTask& task, const HttpResponse& response) {
    (void)task;
    (void)response;
  }
  virtual void didReceiveData(HttpTask& task, const std::string& data) {
    (void)task;
    (void)data;
  }
  virtual void didFinish(HttpTask& task) { (void)task; }
  virtual void didFail(HttpTask& task, const Error& error) {
    (void)task;
    (void)error;
  }
};

}  // namespace platform
