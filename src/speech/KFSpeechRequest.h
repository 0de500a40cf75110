#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "speech/KFCustomer.h"
#include "speech/KFDevice.h"
#include "speech/KFSpeechRecognitionTimeouts.h"

// What the speech service is asked to do with one utterance, and for whom. Produces the JSON of
// the "parameters" part of the streamed request (dictionaryDescription) and turns the service's
// parsed answer into a result for its delegate (handleResult). Three kinds exist, one per service
// path: KFSpeechToTextRequest, KFSpeechToIntentRequest, KFSpeechToStorageIdRequest.
// Main loop only.
class KFSpeechRequest {
 public:
  using Headers = std::map<std::string, std::string>;

  virtual ~KFSpeechRequest() = default;

  const std::string& requestId() const { return requestId_; }
  // Base URL of the speech service (used only when the client builds its own URL).
  const std::string& asrEndpoint() const { return asrEndpoint_; }
  const std::string& uriPath() const { return uriPath_; }

  // Extra HTTP header fields, name to value.
  const Headers& headers() const { return headers_; }
  void setHeaders(Headers headers);
  // Adds or replaces one header; "Content-Type" is refused (the multipart type is fixed).
  void headerWithName(const std::string& name, const std::string& value);

  const std::shared_ptr<const KFDevice>& device() const { return device_; }
  void setDevice(std::shared_ptr<const KFDevice> device);  // nullptr is ignored
  const std::shared_ptr<const KFCustomer>& customer() const { return customer_; }
  void setCustomer(std::shared_ptr<const KFCustomer> customer);  // nullptr is ignored

  // The caller's metadata: a JSON object; anything else is ignored.
  const nlohmann::json& metadata() const { return metadata_; }
  void setMetadata(const nlohmann::json& metadata);

  // Service profile, empty by default; an empty value is ignored.
  const std::string& profile() const { return profile_; }
  void setProfile(const std::string& profile);

  const KFSpeechRecognitionTimeouts& timeouts() const { return timeouts_; }
  void setTimeouts(const std::optional<KFSpeechRecognitionTimeouts>& timeouts);  // none ignored

  // Locale identifier such as en_US; the user's locale (platform::Locale) by default; an empty
  // value is ignored.
  const std::string& locale() const { return locale_; }
  void setLocale(const std::string& identifier);

  // JSON object sent as the "context" part when set; null clears it, other values are ignored.
  const std::optional<nlohmann::json>& clientContext() const { return clientContext_; }
  void setClientContext(const nlohmann::json& context);

  // The parameters object: {"serviceParams": {...}} plus what the kind adds.
  virtual nlohmann::json dictionaryDescription() const;

  // Builds the kind's result from the parsed answer and posts it to the delegate on the main
  // loop. The delegate is read when the posted call runs; without one nothing happens.
  virtual void handleResult(const nlohmann::json& answer);

 protected:
  // The request's values after the kind's checks: `requestId`, `asrEndpoint` and `uriPath` must be
  // non-empty (see valid()).
  KFSpeechRequest(std::optional<std::string> requestId, std::optional<std::string> asrEndpoint,
                  std::optional<std::string> uriPath);

  static bool valid(const std::optional<std::string>& requestId,
                    const std::optional<std::string>& asrEndpoint,
                    const std::optional<std::string>& uriPath);

  // Runs `task` on the main loop after the current call has returned.
  static void postToMainQueue(std::function<void()> task);

 private:
  std::string requestId_;
  std::string asrEndpoint_;
  std::string uriPath_;
  Headers headers_;
  std::shared_ptr<const KFDevice> device_;
  std::shared_ptr<const KFCustomer> customer_;
  nlohmann::json metadata_;
  std::string profile_;
  KFSpeechRecognitionTimeouts timeouts_;
  std::string locale_;
  std::optional<nlohmann::json> clientContext_;
};
