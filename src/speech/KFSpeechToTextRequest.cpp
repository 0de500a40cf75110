/*
 * Adds the recognition parameters to the base request's JSON and parses the answer in the way the
 * chosen result format asks for.
 */
#include "speech/KFSpeechToTextRequest.h"

#include "speech/KFArrf.h"
#include "speech/KFSpeechToTextDictionaryResult.h"

nlohmann::json KFSpeechToTextRequest::dictionaryDescription() const {
  nlohmann::json parameters = KFSpeechRequest::dictionaryDescription();
  parameters["recognitionParams"] = {
      {"maxNBest", maxNBest()},
      {"outputFormat",
       KFSpeechToTextResultFormat::convertTypeEnumToString(resultFormat().type()).value_or("")}};
  return parameters;
}

void KFSpeechToTextRequest::handleResult(const nlohmann::json& answer) {
  std::shared_ptr<KFSpeechToTextResult> result;
  // Type 0 gives a KFArrf and type 1 the whole dictionary; for another type result stays null, and
  // the delegate is still called with it.
  if (resultFormat().type() == 0) {
    result = KFArrf::create(requestId(), answer);
  } else if (resultFormat().type() == 1) {
    result = KFSpeechToTextDictionaryResult::create(requestId(), answer);
  }
  postToDelegate(
      [result](KFSpeechToTextRequestDelegate& target) { target.didFinishWithTextResult(result); });
}
