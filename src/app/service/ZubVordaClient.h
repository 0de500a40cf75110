#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/service/ZubVordaClientDelegate.h"
#include "platform/Error.h"

namespace platform {
class HttpClient;
}

// The one way to the answer service's application endpoint. Every exchange is an activity: one
// POST of a compact JSON object (the parameters plus "deviceType": {"deviceType", "locale"})
// named by the "X-Tnx-Target" header, answered by one JSON body. The client keeps no state
// between requests; each component that talks to the service owns its own client and sets
// itself as the (weakly held) delegate.
//
//   auto client = ZubVordaClient::create();
//   client->setDelegate(self);                       // a std::shared_ptr<ZubVordaClientDelegate>
//   client->sendRequestWithActivity(ZubVordaClient::kActivityConfiguration, nullptr);
//
// sendRequestWithActivity: any thread. The outcome reaches the delegate on the main loop. A
// pending request holds its client until the outcome has been handed over (or dropped), so a
// client whose owner lets go still completes; there is no cancellation and no retry.
class ZubVordaClient : public std::enable_shared_from_this<ZubVordaClient> {
 public:
  static constexpr const char* kActivityAnswerQuery = "AnswerQuery";
  static constexpr const char* kActivityConfiguration = "Configuration";
  static constexpr const char* kActivityFeedback = "Feedback";
  static constexpr const char* kActivityTutorialQuestions = "TutorialQuesions";
  static constexpr const char* kActivityWhatsNew = "WhatsNew";

  static constexpr const char* kErrorDomain = "ZubVorda";
  static constexpr long kErrorCode = 500;
  static constexpr const char* kErrorDescription = "An error ocurred processing the request.";
  // The user-info key of a failure that holds the request's JSON body.
  static constexpr const char* kRequestBodyKey = "requestBody";
  static constexpr const char* kContentType = "application/x-tnx-json-1.1";
  // The longest reply body read (answers, configuration, help questions, what's new); a longer
  // one fails its request like a lost connection.
  static constexpr size_t kMaxReplyBytes = size_t{2} << 20;
  // The endpoint used when no setting names one.
  static constexpr const char* kDefaultServiceURL = "https://app-service.zub.invalid/app-service/";

  // Clients must be owned by a std::shared_ptr (a pending request holds its client).
  static std::shared_ptr<ZubVordaClient> create();
  ZubVordaClient() = default;
  ZubVordaClient(const ZubVordaClient&) = delete;
  ZubVordaClient& operator=(const ZubVordaClient&) = delete;

  // The answer service's application endpoint: the override when one is set, else the setting
  // ZUB_SERVICE_URL, else kDefaultServiceURL. Any thread.
  static std::string serviceURL();
  // Replaces the endpoint for the whole process (the empty text goes back to the setting).
  static void setServiceURLOverride(const std::string& url);

  std::shared_ptr<ZubVordaClientDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<ZubVordaClientDelegate>& delegate) {
    delegate_ = delegate;
  }

  // Builds the request (nullptr or a non-object `parameters` count as an empty object; a
  // "deviceType" member is replaced) and starts it; returns at once.
  void sendRequestWithActivity(const std::string& activity, const nlohmann::json* parameters);
  void sendRequestWithActivity(const std::string& activity, const nlohmann::json& parameters) {
    sendRequestWithActivity(activity, &parameters);
  }

  // The compact JSON body sent for `parameters` (see sendRequestWithActivity).
  static std::string requestBody(const nlohmann::json* parameters);

  // Turns one exchange's outcome into a delegate call (main loop): `body` is the reply body, or
  // nothing when no body came back; `statusCode` is the reply's HTTP status.
  void handleResponse(const std::optional<std::string>& body, const std::string& requestBody,
                      long statusCode = 200);

  // The HTTP client used (tests; the shared one by default).
  void setHttpClient(std::shared_ptr<platform::HttpClient> client) { http_ = std::move(client); }

 private:
  std::shared_ptr<platform::HttpClient> http_;
  std::weak_ptr<ZubVordaClientDelegate> delegate_;
};
