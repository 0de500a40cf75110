/*
 * Reduces a storage-id answer to its identifier, which is set while create runs.
 */
#pragma once

#include <memory>

#include "speech/KFJsonReads.h"
#include "speech/KFSpeechResult.h"

// A storage-id answer: identifier() is the answer's "streamId".
class KFSpeechToStorageIdResult : public KFSpeechResult {
 public:
  static std::shared_ptr<KFSpeechToStorageIdResult> create(
      const std::optional<std::string>& requestId, const nlohmann::json& answer) {
    return make<KFSpeechToStorageIdResult>(requestId, answer);
  }

 protected:
  // For example, {"streamId":"s1"} gives the identifier "s1"; without the entry the identifier
  // stays absent.
  void parseResult() override { setIdentifier(KFJsonReads::string(originalResult(), "streamId")); }

 private:
  friend class KFSpeechResult;
  using KFSpeechResult::KFSpeechResult;
};
