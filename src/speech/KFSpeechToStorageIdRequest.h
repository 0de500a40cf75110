/*
 * Defines a request that differs from its base in a fixed service path and in the result it
 * builds. The inherited dictionaryDescription is used unchanged, and handleResult parses at once
 * but delivers later.
 */
#pragma once

#include <memory>

#include "speech/KFSpeechRequest.h"
#include "speech/KFSpeechToStorageIdRequestDelegate.h"

// A speech-to-storage-id request (service path "/speech/recorder/v2"); it adds no parameters.
// Main loop only.
class KFSpeechToStorageIdRequest : public KFSpeechRequest {
 public:
  // nullptr when the id or the endpoint is absent or empty.
  static std::shared_ptr<KFSpeechToStorageIdRequest> create(
      const std::optional<std::string>& requestId, const std::optional<std::string>& asrEndpoint) {
    // The path literal is never empty, so the outcome rests on the id and the endpoint.
    if (!valid(requestId, asrEndpoint, "/speech/recorder/v2")) return nullptr;
    return std::shared_ptr<KFSpeechToStorageIdRequest>(
        new KFSpeechToStorageIdRequest(requestId, asrEndpoint, "/speech/recorder/v2"));
  }

  std::shared_ptr<KFSpeechToStorageIdRequestDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KFSpeechToStorageIdRequestDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  void handleResult(const nlohmann::json& answer) override {
    std::shared_ptr<KFSpeechToStorageIdResult> result =
        KFSpeechToStorageIdResult::create(requestId(), answer);
    // The task holds a weak copy and not the request itself, so it can run after the request is
    // gone, and a delegate destroyed meanwhile is skipped.
    std::weak_ptr<KFSpeechToStorageIdRequestDelegate> delegate = delegate_;
    postToMainQueue([delegate, result] {
      if (auto target = delegate.lock()) target->didFinishWithStorageIdResult(result);
    });
  }

 private:
  using KFSpeechRequest::KFSpeechRequest;

  std::weak_ptr<KFSpeechToStorageIdRequestDelegate> delegate_;
};
