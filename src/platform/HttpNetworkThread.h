#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/HttpRequest.h"
#include "platform/HttpResponse.h"
#include "platform/HttpTask.h"

namespace platform {

// The one thread that runs every transfer of an HttpClient on a libcurl multi handle. Internal to
// HttpClient: other code uses HttpClient and HttpTask.
//
// Commands (start, cancel, resume a paused body) reach the thread through a queue and a wake-up
// of the multi handle, from any thread. Everything about a transfer lives on this thread; the task
// is the only thing shared with callers, and deliveries to it are posted to its callback thread.
class HttpNetworkThread : public std::enable_shared_from_this<HttpNetworkThread> {
 public:
  // `extraCaFile`: PEM certificates trusted in addition to the system's, or empty.
  static std::shared_ptr<HttpNetworkThread> start(std::string extraCaFile);
  ~HttpNetworkThread();

  // Ends every transfer without callbacks (synchronous waiters get Cancelled) and joins. Never
  // from the network thread itself.
  void stop();

  // Runs `request` for `task`. With `synchronousDone`, the outcome goes to that function on the
  // network thread instead of being posted to the task.
  void submit(std::shared_ptr<HttpTask> task, HttpRequest request,
              std::function<void(Result<HttpReply>)> synchronousDone = nullptr);
  void cancel(uint64_t taskIdentifier);

  bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

  struct Transfer;

 private:
  explicit HttpNetworkThread(std::string extraCaFile);
  void run();
  void enqueue(std::function<void()> command);

  // Network thread only.
  void begin(std::unique_ptr<Transfer> transfer);
  bool configure(Transfer& transfer);
  void finish(Transfer& transfer, int curlCode);
  // Closes the transfer's connection and frees its header list; the transfer itself stays.
  void dropConnection(Transfer& transfer);
  void complete(Transfer& transfer, Result<HttpReply> outcome);
  void followRedirect(Transfer& transfer);
  void startHop(uint64_t identifier, HttpRequest next);
  void remove(uint64_t identifier);
  void resumeBody(uint64_t identifier);
  // Hands the server the last handshake met to the request's deferred trust hook and parks the
  // transfer until the answer comes back (trustAnswered).
  void askTrust(Transfer& transfer);
  void trustAnswered(uint64_t identifier, const ServerTrust& trust, bool allowed);
  void checkIdleTimeouts();
  long nextIdleDeadlineMillis() const;

  static size_t onHeader(char* data, size_t size, size_t count, void* context);
  static size_t onWrite(char* data, size_t size, size_t count, void* context);
  static size_t onRead(char* data, size_t size, size_t count, void* context);
  static int onSslContext(void* curl, void* sslContext, void* context);
  static int onVerify(int preverified, void* storeContext);

  const std::string extraCaFile_;
  void* multi_ = nullptr;  // CURLM*
  std::thread thread_;

  std::mutex commandsMutex_;
  std::deque<std::function<void()>> commands_;
  std::vector<std::unique_ptr<Transfer>> incoming_;
  bool stopping_ = false;

  // Network thread only.
  std::map<uint64_t, std::unique_ptr<Transfer>> transfers_;
};

}  // namespace platform
