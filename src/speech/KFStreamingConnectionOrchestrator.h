#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/HttpTask.h"
#include "platform/HttpTaskDelegate.h"
#include "speech/KFSpeechRequest.h"
#include "speech/KFStreamingConnectionOrchestratorDelegate.h"

// The streamed recognition request's connection delegate: collects the answer (at most 1 MiB is
// kept), turns failures and answers other than 200 into the speech library's errors, and hands a
// parsed answer first to its delegate (didFinish), then to the speech request. Only the events
// of `originalConnection` count. Main loop only.
class KFStreamingConnectionOrchestrator : public platform::HttpTaskDelegate {
 public:
  static constexpr size_t kMaxResponseBytes = 1 << 20;

  // nullptr for a null request.
  static std::shared_ptr<KFStreamingConnectionOrchestrator> create(
      std::shared_ptr<KFSpeechRequest> request);

  std::shared_ptr<KFStreamingConnectionOrchestratorDelegate> delegate() const {
    return delegate_.lock();
  }
  void setDelegate(std::weak_ptr<KFStreamingConnectionOrchestratorDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  void setOriginalConnection(const std::shared_ptr<platform::HttpTask>& connection);

  // Asks the delegate about a verified TLS server (true without a delegate).
  bool allowServer(const platform::ServerTrust& trust);

  void didReceiveResponse(platform::HttpTask& task,
                          const platform::HttpResponse& response) override;
  void didReceiveData(platform::HttpTask& task, const std::string& data) override;
  void didFinish(platform::HttpTask& task) override;
  void didFail(platform::HttpTask& task, const platform::Error& error) override;

  // Maps the answer (or the failure) and tells the delegate, then the request.
  void handleResponseWithData(const std::string& data, const platform::Error* error);
  void setStatusCodeForTesting(uint64_t status) { mStreamingResponseStatusCode = status; }

 private:
  explicit KFStreamingConnectionOrchestrator(std::shared_ptr<KFSpeechRequest> request)
      : mRequest(std::move(request)) {}
  bool isOriginal(const platform::HttpTask& task) const;

  std::shared_ptr<KFSpeechRequest> mRequest;
  std::string mStreamingResponseData;
  uint64_t mStreamingResponseStatusCode = 0;
  std::weak_ptr<KFStreamingConnectionOrchestratorDelegate> delegate_;
  uint64_t originalIdentifier_ = 0;
  bool hasOriginal_ = false;
};
