#include "speech/KFSpeechToIntentRequest.h"

bool KFSpeechToIntentRequest::setResultFormat(const KFSpeechToIntentResultFormat& format) {
  if (!KFSpeechToIntentResultFormat::convertTypeEnumToString(format.type())) return false;
  resultFormat_ = format;
  return true;
}

nlohmann::json KFSpeechToIntentRequest::dictionaryDescription() const {
  nlohmann::json parameters = KFSpeechRequest::dictionaryDescription();
  parameters["intentParams"] = {{"maxNBest", maxNBest_}};
  return parameters;
}

void KFSpeechToIntentRequest::handleResult(const nlohmann::json& answer) {
  std::shared_ptr<KFBif> result = KFBif::create(requestId(), answer);
  std::weak_ptr<KFSpeechToIntentRequestDelegate> delegate = delegate_;
  postToMainQueue([delegate, result] {
    if (auto target = delegate.lock()) target->didFinishWithIntentResult(result);
  });
}
