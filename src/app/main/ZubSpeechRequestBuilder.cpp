/*
 * Translates between the app's question data and the speech library's types, in both directions.
 * Going out, it assembles a request and the voice-activity settings; coming back, it digs the
 * question text out of the result. The two sides share one assumption: requests ask for result
 * format 0, and only results of such requests are read.
 */
#include "app/main/ZubSpeechRequestBuilder.h"

#include "app/metrics/ZubMetricsManager.h"
#include "speech/KFArrf.h"
#include "speech/KFDevice.h"
#include "speech/KFSpeechToTextRequest.h"
#include "speech/KFUtterance.h"
#include "speech/KFVADConfig.h"

namespace {

// Voice-activity settings of a spoken question.
constexpr float kLrtThreshold = 1.6f;
constexpr uint64_t kStartpointingThreshold = 22;
constexpr uint64_t kEndpointingThreshold = 60;

}  // namespace

std::string ZubSpeechRequestBuilder::appVersion() {
  std::string version = ZubMetricsManager::bundleVersion();
  // A missing or "Unknown" bundle version is replaced, so the service receives a non-empty version
  // string.
  return version.empty() || version == "Unknown" ? "1.2.x" : version;
}

std::shared_ptr<KFSpeechToTextRequest> ZubSpeechRequestBuilder::makeRequest(
    const std::string& requestId, const platform::Url& url,
    const std::optional<ZubLocationManager::Location>& location) {
  std::optional<KFDevice::Location> where;
  // Without a location the device is still created, with an empty optional in its place.
  if (location) where = KFDevice::Location{location->latitude, location->longitude};
  auto request = KFSpeechToTextRequest::create(requestId, url.absoluteString());
  if (!request) return nullptr;
  request->setDevice(KFDevice::create(ZubClient::installIdentifier(), where));
  request->setResultFormat(KFSpeechToTextResultFormat(0));
  request->setMetadata({{"appVersion", appVersion()}, {"isLiveTraffic", true}});
  return request;
}

std::shared_ptr<KFVADConfig> ZubSpeechRequestBuilder::vadConfig() {
  return KFVADConfig::initWithLrtThreshold(kLrtThreshold, kStartpointingThreshold,
                                           kEndpointingThreshold);
}

std::optional<std::string> ZubSpeechRequestBuilder::recognisedQuestion(
    const KFSpeechToTextRequest& request, const std::shared_ptr<KFSpeechToTextResult>& result,
    ZubClient::Interpretations& interpretations) {
  if (request.resultFormat().type() != 0) return std::nullopt;
  // The cast gives null both for a null result and for one of another type, so one test covers
  // both.
  auto arrf = std::dynamic_pointer_cast<KFArrf>(result);
  if (!arrf || arrf->utterances().empty() || !arrf->utterances().front()) return std::nullopt;
  // Filled before the search, so the caller may get interpretations even when no question is
  // returned.
  interpretations = arrf->utterances().front()->interpretations();
  for (const auto& interpretation : interpretations) {
    // For the values "", "weather", "whether" the result is "weather"; null entries are skipped as
    // well.
    if (interpretation && !interpretation->value().empty()) return interpretation->value();
  }
  return std::nullopt;
}
