#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "speech/KFSpeechRequest.h"

// What a request kind with a result format and an n-best limit shares: its factory (with a default
// service path), its delegate, its format and its maxNBest. `Request` is the kind itself; it
// declares `static constexpr const char* kDefaultUriPath`, makes this class a friend (for its
// private constructor) and adds its own parameters and result handling:
//
//   class KFSpeechToTextRequest
//       : public KFFormattedSpeechRequest<KFSpeechToTextRequest, KFSpeechToTextRequestDelegate,
//                                         KFSpeechToTextResultFormat> { ... };
//
// Main loop only.
template <class Request, class Delegate, class Format>
class KFFormattedSpeechRequest : public KFSpeechRequest {
 public:
  // nullptr when the id or the endpoint is absent or empty.
  static std::shared_ptr<Request> create(const std::optional<std::string>& requestId,
                                         const std::optional<std::string>& asrEndpoint) {
    return create(requestId, asrEndpoint, Request::kDefaultUriPath);
  }
  // The same with another service path; nullptr also when the path is empty.
  static std::shared_ptr<Request> create(const std::optional<std::string>& requestId,
                                         const std::optional<std::string>& asrEndpoint,
                                         const std::optional<std::string>& uriPath) {
    if (!valid(requestId, asrEndpoint, uriPath)) return nullptr;
    return std::shared_ptr<Request>(new Request(requestId, asrEndpoint, uriPath));
  }

  std::shared_ptr<Delegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

  const Format& resultFormat() const { return resultFormat_; }
  // Refuses (and returns false for) a format type that has no name.
  bool setResultFormat(const Format& format) {
    if (!Format::convertTypeEnumToString(format.type())) return false;
    resultFormat_ = format;
    return true;
  }

  uint64_t maxNBest() const { return maxNBest_; }
  void setMaxNBest(uint64_t maxNBest) { maxNBest_ = maxNBest; }

 protected:
  using KFSpeechRequest::KFSpeechRequest;

  // Runs `call` with the delegate on the main loop after the current call has returned; the
  // delegate is read when it runs, and without one nothing happens.
  void postToDelegate(std::function<void(Delegate&)> call) const {
    std::weak_ptr<Delegate> delegate = delegate_;
    postToMainQueue([delegate, call = std::move(call)] {
      if (auto target = delegate.lock()) call(*target);
    });
  }

 private:
  std::weak_ptr<Delegate> delegate_;
  Format resultFormat_;
  uint64_t maxNBest_ = 1;
};
