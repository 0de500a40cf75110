#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/ZubLocationManager.h"
#include "app/service/ZubClient.h"
#include "platform/Url.h"

class KFSpeechToTextRequest;
class KFSpeechToTextResult;
class KFVADConfig;

// The speech service's side of one spoken question: the request the speech library streams (the
// question client's next request id, the device with its install identifier and the user's
// location, plain-text results, the application's version and "isLiveTraffic"), the
// voice-activity settings, and the question read from the service's result.
//
//   auto request = ZubSpeechRequestBuilder::makeRequest(client->nextRequestID(), url, location);
//   ...
//   ZubClient::Interpretations interpretations;
//   if (auto question = ZubSpeechRequestBuilder::recognisedQuestion(*request, result,
//                                                                   interpretations))
//     client->sendZubQuery(*question, interpretations, ZubQueryTypeSpeech);
//
// Any thread (it keeps no state).
class ZubSpeechRequestBuilder {
 public:
  // Null when the speech library refuses the URL.
  static std::shared_ptr<KFSpeechToTextRequest> makeRequest(
      const std::string& requestId, const platform::Url& url,
      const std::optional<ZubLocationManager::Location>& location);
  static std::shared_ptr<KFVADConfig> vadConfig();
  // The first non-empty interpretation of the first utterance of a plain-text result, with all
  // the utterance's interpretations put in `interpretations`; nothing for another result.
  static std::optional<std::string> recognisedQuestion(
      const KFSpeechToTextRequest& request, const std::shared_ptr<KFSpeechToTextResult>& result,
      ZubClient::Interpretations& interpretations);
  // The application's version as the speech service is told it.
  static std::string appVersion();
};
