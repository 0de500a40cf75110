#pragma once

#include <memory>
#include <vector>

#include "speech/KFSpeechToTextResult.h"
#include "speech/KFUtterance.h"

// A recognition answer: the matched utterances with their scored interpretations, both in the
// service's order. Its identifier is the answer's "id".
class KFArrf : public KFSpeechToTextResult {
 public:
  static std::shared_ptr<KFArrf> create(const std::optional<std::string>& requestId,
                                        const nlohmann::json& answer) {
    return make<KFArrf>(requestId, answer);
  }

  const std::vector<std::shared_ptr<const KFUtterance>>& utterances() const { return utterances_; }

 protected:
  void parseResult() override;

 private:
  friend class KFSpeechResult;
  using KFSpeechToTextResult::KFSpeechToTextResult;

  std::vector<std::shared_ptr<const KFUtterance>> utterances_;
};
