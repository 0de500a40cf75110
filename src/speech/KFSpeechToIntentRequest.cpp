/*
 * Adds the intent parameters to the base request's JSON and posts the answer, parsed as a KFBif,
 * to the delegate.
 */
#include "speech/KFSpeechToIntentRequest.h"

nlohmann::json KFSpeechToIntentRequest::dictionaryDescription() const {
  nlohmann::json parameters = KFSpeechRequest::dictionaryDescription();
  parameters["intentParams"] = {{"maxNBest", maxNBest()}};
  return parameters;
}

void KFSpeechToIntentRequest::handleResult(const nlohmann::json& answer) {
  std::shared_ptr<KFBif> result = KFBif::create(requestId(), answer);
  // A null result is passed on too.
  postToDelegate([result](KFSpeechToIntentRequestDelegate& target) {
    target.didFinishWithIntentResult(result);
  });
}
