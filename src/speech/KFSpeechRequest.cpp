/*
 * Keeps the values of one request and assembles them into the parameters JSON. Setters given an
 * empty or null value leave the earlier one in place, except that a null client context clears it.
 * The request kinds call dictionaryDescription first and add their own key beside "serviceParams",
 * and they hand their results to the delegate through postToMainQueue.
 */
#include "speech/KFSpeechRequest.h"

#include "platform/Locale.h"
#include "platform/RunLoop.h"
#include "speech/KFStringUtils.h"

// Absent values become empty strings without complaint, so valid() has to be asked first. The
// locale is copied here; a later change of the user's locale does not reach this request.
KFSpeechRequest::KFSpeechRequest(std::optional<std::string> requestId,
                                 std::optional<std::string> asrEndpoint,
                                 std::optional<std::string> uriPath)
    : requestId_(std::move(requestId).value_or("")),
      asrEndpoint_(std::move(asrEndpoint).value_or("")),
      uriPath_(std::move(uriPath).value_or("")),
      locale_(platform::Locale::current().identifier()) {}

bool KFSpeechRequest::valid(const std::optional<std::string>& requestId,
                            const std::optional<std::string>& asrEndpoint,
                            const std::optional<std::string>& uriPath) {
  return !KFStringUtils::isNullOrEmpty(requestId) && !KFStringUtils::isNullOrEmpty(asrEndpoint) &&
         !KFStringUtils::isNullOrEmpty(uriPath);
}

// Replaces the whole map, so headers added earlier with headerWithName are lost; call this first.
void KFSpeechRequest::setHeaders(Headers headers) {
  headers.erase("Content-Type");
  headers_ = std::move(headers);
}

void KFSpeechRequest::headerWithName(const std::string& name, const std::string& value) {
  if (name.empty() || name == "Content-Type") return;
  headers_[name] = value;
}

void KFSpeechRequest::setDevice(std::shared_ptr<const KFDevice> device) {
  if (device) device_ = std::move(device);
}

void KFSpeechRequest::setCustomer(std::shared_ptr<const KFCustomer> customer) {
  if (customer) customer_ = std::move(customer);
}

void KFSpeechRequest::setMetadata(const nlohmann::json& metadata) {
  if (metadata.is_object()) metadata_ = metadata;
}

void KFSpeechRequest::setProfile(const std::string& profile) {
  if (!profile.empty()) profile_ = profile;
}

void KFSpeechRequest::setTimeouts(const std::optional<KFSpeechRecognitionTimeouts>& timeouts) {
  if (timeouts) timeouts_ = *timeouts;
}

void KFSpeechRequest::setLocale(const std::string& identifier) {
  if (!identifier.empty()) locale_ = identifier;
}

void KFSpeechRequest::setClientContext(const nlohmann::json& context) {
  if (context.is_null()) {
    clientContext_.reset();
  } else if (context.is_object()) {
    clientContext_ = context;
  }
}

nlohmann::json KFSpeechRequest::dictionaryDescription() const {
  nlohmann::json service = nlohmann::json::object();
  service["requestId"] = requestId_;
  if (device_) service["device"] = {{"deviceSerialNumber", device_->deviceId()}};
  if (customer_) {
    nlohmann::json customer = {{"identifier", customer_->identifier()}};
    if (customer_->translateToObfuscatedCustomerIdFrom()) {
      customer["translateToObfuscatedCustomerIdFrom"] =
          *customer_->translateToObfuscatedCustomerIdFrom();
    }
    service["customer"] = std::move(customer);
  }
  // metadata_ is JSON null until an object has been set, hence the empty object. Working on a copy
  // keeps the additions below out of metadata().
  nlohmann::json metadata = metadata_.is_object() ? metadata_ : nlohmann::json::object();
  if (device_) {
    nlohmann::json deviceMetadata = device_->metadata();
    // Later writes win: caller {"a":1,"locale":"x"}, device {"a":2} and locale en_US end as a = 2
    // and locale = en_US.
    for (const auto& [key, value] : deviceMetadata.items()) metadata[key] = value;
  }
  if (!locale_.empty()) {
    metadata["locale"] = locale_;
    std::string language = platform::Locale(locale_).languageCode();
    // Without a language code, a "language" from the caller or device stays.
    if (!language.empty()) metadata["language"] = language;
  }
  metadata["audioRoute"] = "iOS Speech Recognition Default";
  service["metadata"] = std::move(metadata);
  return {{"serviceParams", std::move(service)}};
}

void KFSpeechRequest::handleResult(const nlohmann::json&) {}

void KFSpeechRequest::postToMainQueue(std::function<void()> task) {
  platform::RunLoop::main().post(std::move(task));
}
