/*
 * Wraps a speech-to-intent answer without interpreting it, for callers that read the JSON
 * themselves.
 */
#pragma once

#include <memory>

#include "speech/KFSpeechToIntentResult.h"

// An answer kept whole: data() is a copy of the answer object.
class KFSpeechToIntentDictionaryResult : public KFSpeechToIntentResult {
 public:
  static std::shared_ptr<KFSpeechToIntentDictionaryResult> create(
      const std::optional<std::string>& requestId, const nlohmann::json& answer) {
    return make<KFSpeechToIntentDictionaryResult>(requestId, answer);
  }

  const nlohmann::json& data() const { return data_; }

 protected:
  void parseResult() override { data_ = originalResult(); }

 private:
  // make() runs in the base and calls parseResult(), protected here, through this type, so it
  // needs the friendship.
  friend class KFSpeechResult;
  using KFSpeechToIntentResult::KFSpeechToIntentResult;

  nlohmann::json data_ = nlohmann::json::object();
};
