#include "speech/KFSpeechToTextRequest.h"

#include "speech/KFArrf.h"
#include "speech/KFSpeechToTextDictionaryResult.h"

bool KFSpeechToTextRequest::setResultFormat(const KFSpeechToTextResultFormat& format) {
  if (!KFSpeechToTextResultFormat::convertTypeEnumToString(format.type())) return false;
  resultFormat_ = format;
  return true;
}

nlohmann::json KFSpeechToTextRequest::dictionaryDescription() const {
  nlohmann::json parameters = KFSpeechRequest::dictionaryDescription();
  parameters["recognitionParams"] = {
      {"maxNBest", maxNBest_},
      {"outputFormat",
       KFSpeechToTextResultFormat::convertTypeEnumToString(resultFormat_.type()).value_or("")}};
  return parameters;
}

void KFSpeechToTextRequest::handleResult(const nlohmann::json& answer) {
  std::shared_ptr<KFSpeechToTextResult> result;
  if (resultFormat_.type() == 0) {
    result = KFArrf::create(requestId(), answer);
  } else if (resultFormat_.type() == 1) {
    result = KFSpeechToTextDictionaryResult::create(requestId(), answer);
  }
  std::weak_ptr<KFSpeechToTextRequestDelegate> delegate = delegate_;
  postToMainQueue([delegate, result] {
    if (auto target = delegate.lock()) target->didFinishWithTextResult(result);
  });
}
