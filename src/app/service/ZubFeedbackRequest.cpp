/*
 * Sends one rating of an answer and turns whatever comes back into a single yes or no for the
 * caller. send() makes the transport client and registers this object as its delegate; a reply is
 * then judged by isAcceptedReply(), while a transport error counts as not accepted. Both paths end
 * in finish(), which lets just the first outcome through.
 */
#include "app/service/ZubFeedbackRequest.h"

#include <utility>

#include "app/service/ZubVordaClient.h"

std::shared_ptr<ZubFeedbackRequest> ZubFeedbackRequest::create(std::string requestID,
                                                               bool isGoodFeedback,
                                                               Completion completion) {
  return std::make_shared<ZubFeedbackRequest>(Private{}, std::move(requestID), isGoodFeedback,
                                              std::move(completion));
}

ZubFeedbackRequest::ZubFeedbackRequest(Private, std::string requestID, bool isGoodFeedback,
                                       Completion completion)
    : requestID_(std::move(requestID)),
      isGoodFeedback_(isGoodFeedback),
      completion_(std::move(completion)) {}

void ZubFeedbackRequest::send() {
  if (sent_) return;
  sent_ = true;
  client_ = ZubVordaClient::create();
  // Set before sending so the outcome has a receiver; shared_from_this() relies on the shared
  // owner that create() provides.
  client_->setDelegate(shared_from_this());
  client_->sendRequestWithActivity(ZubVordaClient::kActivityFeedback,
                                   parameters(requestID_, isGoodFeedback_));
}

nlohmann::json ZubFeedbackRequest::parameters(const std::string& requestID, bool isGoodFeedback) {
  return {{"isGoodFeedback", isGoodFeedback}, {"requestId", requestID}};
}

bool ZubFeedbackRequest::isAcceptedReply(const nlohmann::json& reply) {
  if (!reply.is_object() || reply.contains("error")) return false;
  auto status = reply.find("status");
  // {} and {"status": "OK"} pass; {"status": "ok"}, {"status": 1} and {"error": null} do not.
  return status == reply.end() || (status->is_string() && *status == "OK");
}

void ZubFeedbackRequest::zubVordaClient(ZubVordaClient& client, const nlohmann::json& reply) {
  (void)client;
  finish(isAcceptedReply(reply));
}

void ZubFeedbackRequest::zubVordaClient(ZubVordaClient& client, const platform::Error& error) {
  (void)client;
  (void)error;
  finish(false);
}

void ZubFeedbackRequest::finish(bool accepted) {
  if (finished_) return;
  finished_ = true;
  // The completion may let go of this request: keep it alive until the call returns.
  auto self = shared_from_this();
  // Moved to a local, so the callback's captures are released on return, while self still holds
  // the request.
  Completion completion = std::move(completion_);
  if (completion) completion(accepted);
}
