#pragma once

#include <cstdint>
#include <memory>

#include "speech/KFSpeechRequest.h"
#include "speech/KFSpeechToIntentRequestDelegate.h"
#include "speech/KFSpeechToIntentResultFormat.h"

// A speech-to-intent request (service path "/speech/interpreter/v2"), sending "intentParams".
// Main loop only.
class KFSpeechToIntentRequest : public KFSpeechRequest {
 public:
  // nullptr when the id or the endpoint is absent or empty.
  static std::shared_ptr<KFSpeechToIntentRequest> create(
      const std::optional<std::string>& requestId, const std::optional<std::string>& asrEndpoint) {
    return create(requestId, asrEndpoint, "/speech/interpreter/v2");
  }
  // The same with another service path; nullptr also when the path is empty.
  static std::shared_ptr<KFSpeechToIntentRequest> create(
      const std::optional<std::string>& requestId, const std::optional<std::string>& asrEndpoint,
      const std::optional<std::string>& uriPath) {
    if (!valid(requestId, asrEndpoint, uriPath)) return nullptr;
    return std::shared_ptr<KFSpeechToIntentRequest>(
        new KFSpeechToIntentRequest(requestId, asrEndpoint, uriPath));
  }

  std::shared_ptr<KFSpeechToIntentRequestDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KFSpeechToIntentRequestDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  const KFSpeechToIntentResultFormat& resultFormat() const { return resultFormat_; }
  // Refuses (and returns false for) a format type that has no name.
  bool setResultFormat(const KFSpeechToIntentResultFormat& format);

  uint64_t maxNBest() const { return maxNBest_; }
  void setMaxNBest(uint64_t maxNBest) { maxNBest_ = maxNBest; }

  nlohmann::json dictionaryDescription() const override;
  void handleResult(const nlohmann::json& answer) override;

 private:
  using KFSpeechRequest::KFSpeechRequest;

  std::weak_ptr<KFSpeechToIntentRequestDelegate> delegate_;
  KFSpeechToIntentResultFormat resultFormat_;
  uint64_t maxNBest_ = 1;
};
