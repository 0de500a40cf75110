/*
 * Sends activities to the answer service and turns each outcome into one delegate call.
 * sendRequestWithActivity() builds the request, and its completion passes the reply body, the
 * request body and the status to handleResponse(), which picks the delegate method. The only state
 * shared between clients is the process-wide endpoint override, guarded by its own mutex.
 */
#include "app/service/ZubVordaClient.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include "app/metrics/ZubMetricsManager.h"
#include "platform/HttpClient.h"
#include "platform/Json.h"
#include "platform/Locale.h"
#include "platform/Log.h"

namespace {

// Guards the text behind serviceURLOverride(); hold it for as long as the returned reference is in
// use.
std::mutex overrideMutex;
std::string& serviceURLOverride() {
  static std::string value;
  return value;
}

// Built anew for each failure, because the caller adds that request's body to its user info.
platform::Error serviceError() {
  return platform::Error(ZubVordaClient::kErrorDomain, ZubVordaClient::kErrorCode,
                         ZubVordaClient::kErrorDescription);
}

}  // namespace

std::shared_ptr<ZubVordaClient> ZubVordaClient::create() {
  return std::make_shared<ZubVordaClient>();
}

std::string ZubVordaClient::serviceURL() {
  {
    std::lock_guard lock(overrideMutex);
    // Returns a copy made while the lock is held, so a later override cannot change a URL already
    // handed out.
    if (!serviceURLOverride().empty()) return serviceURLOverride();
  }
  const char* setting = std::getenv("ZUB_SERVICE_URL");
  // A variable that is set but empty counts as not set.
  if (setting != nullptr && *setting != '\0') return setting;
  return kDefaultServiceURL;
}

void ZubVordaClient::setServiceURLOverride(const std::string& url) {
  std::lock_guard lock(overrideMutex);
  serviceURLOverride() = url;
}

std::string ZubVordaClient::requestBody(const nlohmann::json* parameters) {
  nlohmann::json body = nlohmann::json::object();
  if (parameters != nullptr && parameters->is_object()) body = *parameters;
  // Assigned after the parameters are copied, so it wins over a member of the same name: {"a": 1}
  // becomes {"a": 1, "deviceType": {...}}.
  body["deviceType"] = {{"deviceType", ZubMetricsManager::deviceType()},
                        {"locale", platform::Locale::current().identifier()}};
  return platform::Json::serialize(body);
}

void ZubVordaClient::sendRequestWithActivity(const std::string& activity,
                                             const nlohmann::json* parameters) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = serviceURL();
  request.headers.add("Content-Type", kContentType);
  request.headers.add("X-Tnx-Target", "ZubVordaService." + activity);
  request.body = requestBody(parameters);
  request.maxReplyBytes = kMaxReplyBytes;
  std::shared_ptr<platform::HttpClient> http = http_ ? http_ : platform::HttpClient::shared();
  // The completion holds this client until the outcome has been handed over.
  http->send(request, [self = shared_from_this(), activity,
                       body = request.body](platform::Result<platform::HttpReply> reply) {
    if (!reply) {
      // The reason only: the request's body never reaches the log.
      ZUB_LOG_DEBUG("ZubVordaClient: %s failed: %s", activity.c_str(),
                    reply.error().toString().c_str());
      // A transport failure has no body and therefore reaches the delegate as the general error;
      // its own reason is only in the debug log.
      self->handleResponse(std::nullopt, body);
      return;
    }
    self->handleResponse(reply->body, body, reply->response.statusCode);
  });
}

void ZubVordaClient::handleResponse(const std::optional<std::string>& body,
                                    const std::string& requestBody, long statusCode) {
  // Locked once at the start, so the delegate stays alive through the call even if its owner lets
  // go meanwhile.
  std::shared_ptr<ZubVordaClientDelegate> delegate = delegate_.lock();
  if (body && !body->empty()) {
    platform::Result<nlohmann::json> parsed = platform::Json::parse(*body);
    if (parsed) {
      if (!delegate) return;
      // The status matters only for a body that parsed: 404 with JSON comes here, 404 with an HTML
      // page gives the parser's error, and 404 with an empty body gives the general error with
      // code 500.
      if (statusCode >= 400) {
        platform::Error failure(
            kErrorDomain, statusCode,
            "The service answered with HTTP status " + std::to_string(statusCode) + ".");
        failure.userInfo.set(kRequestBodyKey, requestBody);
        delegate->zubVordaClient(*this, *parsed, failure);
        return;
      }
      delegate->zubVordaClient(*this, *parsed);
      return;
    }
    platform::Error error = parsed.error();
    error.userInfo.set(kRequestBodyKey, requestBody);
    if (delegate) delegate->zubVordaClient(*this, error);
    return;
  }
  platform::Error error = serviceError();
  error.userInfo.set(kRequestBodyKey, requestBody);
  if (delegate) delegate->zubVordaClient(*this, error);
}
