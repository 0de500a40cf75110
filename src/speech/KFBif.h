#pragma once

#include <memory>
#include <vector>

#include "speech/KFInterpretation.h"
#include "speech/KFSpeechToIntentResult.h"

// An intent answer: scored interpretations in the service's order, each the words of its tokens
// joined by single spaces. Its identifier is the answer's "utteranceId".
class KFBif : public KFSpeechToIntentResult {
 public:
  static std::shared_ptr<KFBif> create(const std::optional<std::string>& requestId,
                                       const nlohmann::json& answer) {
    return make<KFBif>(requestId, answer);
  }

  const std::vector<std::shared_ptr<const KFInterpretation>>& interpretations() const {
    return interpretations_;
  }

 protected:
  void parseResult() override;

 private:
  friend class KFSpeechResult;
  using KFSpeechToIntentResult::KFSpeechToIntentResult;

  std::vector<std::shared_ptr<const KFInterpretation>> interpretations_;
};
