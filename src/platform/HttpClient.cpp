#include "platform/HttpClient.h"

#include <cstdlib>
#include <future>
#include <mutex>

#include "platform/HttpError.h"
#include "platform/HttpNetworkThread.h"

namespace platform {

std::shared_ptr<HttpClient> HttpClient::shared() {
  // Made once and never destroyed, so that statics torn down at exit may still hold it. Its
  // thread stops at exit, though: the TLS library frees its tables in an exit handler of its own,
  // and a transfer still in flight would go on using them. That handler was registered when the
  // thread's curl was set up, before ours below, so ours runs first.
  static std::shared_ptr<HttpClient>* instance = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    const char* caFile = std::getenv("ZUB_CA_FILE");
    instance = new std::shared_ptr<HttpClient>(
        create(Configuration{caFile != nullptr ? caFile : "", nullptr}));
    std::atexit([] { (*instance)->network_->stop(); });
  });
  return *instance;
}

std::shared_ptr<HttpClient> HttpClient::create(Configuration configuration) {
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(configuration)));
}

HttpClient::HttpClient(Configuration configuration)
    : poster_(configuration.poster ? std::move(configuration.poster) : mainLoopPoster()),
      network_(HttpNetworkThread::start(std::move(configuration.extraCaFile))) {}

HttpClient::~HttpClient() { network_->stop(); }

std::shared_ptr<HttpTask> HttpClient::send(HttpRequest request, HttpTask::Completion completion) {
  if (!completion) completion = [](Result<HttpReply>) {};
  return launch(std::move(request), nullptr, std::move(completion));
}

std::shared_ptr<HttpTask> HttpClient::start(HttpRequest request,
                                            std::shared_ptr<HttpTaskDelegate> delegate) {
  if (!delegate) delegate = std::make_shared<HttpTaskDelegate>();
  return launch(std::move(request), std::move(delegate), nullptr);
}

std::shared_ptr<HttpTask> HttpClient::launch(HttpRequest request,
                                             std::shared_ptr<HttpTaskDelegate> delegate,
                                             HttpTask::Completion completion) {
  auto task = std::make_shared<HttpTask>(nextIdentifier_++, request, std::move(delegate),
                                         std::move(completion), poster_);
  task->network_ = network_;
  if (auto problem = validateHttpRequest(request)) {
    task->postFailure(*problem);
    return task;
  }
  if (!task->wantsRequestCallbacks_) {
    network_->submit(task, std::move(request));
    return task;
  }
  // The delegate sees the request first, on the callback thread.
  std::weak_ptr<HttpNetworkThread> weakNetwork = network_;
  task->post([weakNetwork, request = std::move(request)](HttpTask& task) mutable {
    auto delegate = task.activeDelegate();
    if (!delegate) return;
    std::optional<HttpRequest> decision =
        delegate->willSendRequest(task, std::move(request), nullptr);
    if (task.isCancelled()) return;
    if (!decision) {
      task.endWithFailure(httpError(HttpErrorCode::Cancelled));
      return;
    }
    if (auto problem = validateHttpRequest(*decision)) {
      task.endWithFailure(*problem);
      return;
    }
    if (auto network = weakNetwork.lock()) {
      network->submit(task.shared_from_this(), std::move(*decision));
    }
  });
  return task;
}

Result<HttpReply> HttpClient::sendSynchronously(HttpRequest request) {
  if (auto problem = validateHttpRequest(request)) return *problem;
  if (network_->isCurrent()) {
    return httpError(HttpErrorCode::Unknown, "A synchronous request from the network thread.");
  }
  auto task = std::make_shared<HttpTask>(
      nextIdentifier_++, request, nullptr, [](Result<HttpReply>) {}, nullptr);
  auto promise = std::make_shared<std::promise<Result<HttpReply>>>();
  std::future<Result<HttpReply>> outcome = promise->get_future();
  network_->submit(task, std::move(request),
                   [promise](Result<HttpReply> reply) { promise->set_value(std::move(reply)); });
  return outcome.get();
}

}  // namespace platform
