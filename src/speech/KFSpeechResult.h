#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "speech/KFStringUtils.h"

// The speech service's answer to one request, parsed when it is made into plain values. Each
// concrete kind has a static create(requestId, answer) that returns nullptr for an empty request
// id or an answer that is not a JSON object; otherwise the result is complete when create returns
// and never changes. Entries of unexpected types count as missing; parsing never fails.
// Made on the main loop, then read on any thread.
class KFSpeechResult {
 public:
  virtual ~KFSpeechResult() = default;

  // The answer's own id, as the kind reads it; absent when the answer has none.
  const std::optional<std::string>& identifier() const { return identifier_; }
  const std::string& requestId() const { return requestId_; }
  // The parsed answer as received.
  const nlohmann::json& originalResult() const { return originalResult_; }

 protected:
  KFSpeechResult(std::string requestId, nlohmann::json originalResult)
      : requestId_(std::move(requestId)), originalResult_(std::move(originalResult)) {}

  // Fills the kind's values from originalResult().
  virtual void parseResult() = 0;
  void setIdentifier(std::optional<std::string> identifier) { identifier_ = std::move(identifier); }

  template <class T>
  static std::shared_ptr<T> make(const std::optional<std::string>& requestId,
                                 const nlohmann::json& answer) {
    if (KFStringUtils::isNullOrEmpty(requestId) || !answer.is_object()) return nullptr;
    std::shared_ptr<T> result(new T(*requestId, answer));
    result->parseResult();
    return result;
  }

 private:
  std::string requestId_;
  nlohmann::json originalResult_;
  std::optional<std::string> identifier_;
};
