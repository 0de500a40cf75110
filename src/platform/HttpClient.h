#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/CallbackPoster.h"
#include "platform/Error.h"
#include "platform/HttpRequest.h"
#include "platform/HttpResponse.h"
#include "platform/HttpTask.h"
#include "platform/HttpTaskDelegate.h"

namespace platform {

class HttpNetworkThread;

// HTTP and HTTPS requests on one network thread. Any thread.
//
// Requests run concurrently; their callbacks are posted to the callback poster (the main run
// loop), each task's in order, and the tasks' last callbacks in the order the requests ended.
// TLS servers are always verified (chain and host name) against the system's authorities plus
// an optional extra CA file; plain http is allowed only to loopback addresses. Failures are
// errors of kHttpErrorDomain (HttpError.h); an HTTP error status is a reply, not a failure.
//
//   auto client = HttpClient::shared();
//   client->send(request, [](Result<HttpReply> reply) { ... });        // whole reply
//   auto task = client->start(request, delegate);                      // streamed reply
//   task->cancel();                                                     // nothing more arrives
//   Result<HttpReply> r = client->sendSynchronously(request);         // background threads
class HttpClient {
 public:
  struct Configuration {
    // PEM certificates trusted in addition to the system's (tests' own authority), or empty.
    std::string extraCaFile;
    // Where callbacks run; empty means the main run loop.
    CallbackPoster poster;
  };

  // The process's client, made on first use; trusts the file named by ZUB_CA_FILE in addition.
  static std::shared_ptr<HttpClient> shared();
  static std::shared_ptr<HttpClient> create(Configuration configuration);

  // Ends every request under way without calling back, and stops the network thread.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends `request` and posts `completion` with the whole reply or the failure. A request that
  // may not be sent fails the same way (posted, never called from inside send).
  std::shared_ptr<HttpTask> send(HttpRequest request, HttpTask::Completion completion);

  // Sends `request` and reports to `delegate` as the reply arrives (HttpTaskDelegate).
  std::shared_ptr<HttpTask> start(HttpRequest request, std::shared_ptr<HttpTaskDelegate> delegate);

  // Sends `request` and waits for the whole reply. For background threads: never call it on the
  // callback thread (the main loop), nor from a callback.
  Result<HttpReply> sendSynchronously(HttpRequest request);

 private:
  explicit HttpClient(Configuration configuration);
  std::shared_ptr<HttpTask> launch(HttpRequest request, std::shared_ptr<HttpTaskDelegate> delegate,
                                   HttpTask::Completion completion);

  CallbackPoster poster_;
  std::shared_ptr<HttpNetworkThread> network_;
  std::atomic<uint64_t> nextIdentifier_{1};
};

}  // namespace platform
