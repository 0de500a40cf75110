#pragma once

#include <cstdint>
#include <memory>

#include "speech/KFSpeechRequest.h"
#include "speech/KFSpeechToTextRequestDelegate.h"
#include "speech/KFSpeechToTextResultFormat.h"

// A speech-to-text request (service path "/speech/recognizer/v2"), sending "recognitionParams".
// Main loop only.
class KFSpeechToTextRequest : public KFSpeechRequest {
 public:
  // nullptr when the id or the endpoint is absent or empty.
  static std::shared_ptr<KFSpeechToTextRequest> create(
      const std::optional<std::string>& requestId, const std::optional<std::string>& asrEndpoint) {
    return create(requestId, asrEndpoint, "/speech/recognizer/v2");
  }
  // The same with another service path; nullptr also when the path is empty.
  static std::shared_ptr<KFSpeechToTextRequest> create(
      const std::optional<std::string>& requestId, const std::optional<std::string>& asrEndpoint,
      const std::optional<std::string>& uriPath) {
    if (!valid(requestId, asrEndpoint, uriPath)) return nullptr;
    return std::shared_ptr<KFSpeechToTextRequest>(
        new KFSpeechToTextRequest(requestId, asrEndpoint, uriPath));
  }

  std::shared_ptr<KFSpeechToTextRequestDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KFSpeechToTextRequestDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  const KFSpeechToTextResultFormat& resultFormat() const { return resultFormat_; }
  // Refuses (and returns false for) a format type that has no name.
  bool setResultFormat(const KFSpeechToTextResultFormat& format);

  uint64_t maxNBest() const { return maxNBest_; }
  void setMaxNBest(uint64_t maxNBest) { maxNBest_ = maxNBest; }

  nlohmann::json dictionaryDescription() const override;
  void handleResult(const nlohmann::json& answer) override;

 private:
  using KFSpeechRequest::KFSpeechRequest;

  std::weak_ptr<KFSpeechToTextRequestDelegate> delegate_;
  KFSpeechToTextResultFormat resultFormat_;
  uint64_t maxNBest_ = 1;
};
