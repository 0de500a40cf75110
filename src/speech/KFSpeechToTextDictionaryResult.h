/*
 * Wraps a speech-to-text answer without interpreting it, for requests whose result format has type
 * 1.
 */
#pragma once

#include <memory>

#include "speech/KFSpeechToTextResult.h"

// An answer kept whole: data() is a copy of the answer object.
class KFSpeechToTextDictionaryResult : public KFSpeechToTextResult {
 public:
  static std::shared_ptr<KFSpeechToTextDictionaryResult> create(
      const std::optional<std::string>& requestId, const nlohmann::json& answer) {
    return make<KFSpeechToTextDictionaryResult>(requestId, answer);
  }

  const nlohmann::json& data() const { return data_; }

 protected:
  void parseResult() override { data_ = originalResult(); }

 private:
  friend class KFSpeechResult;
  using KFSpeechToTextResult::KFSpeechToTextResult;

  // Starts as an empty object, not JSON null; parseResult() replaces it before create() hands the
  // result out.
  nlohmann::json data_ = nlohmann::json::object();
};
