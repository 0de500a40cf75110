#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/service/ZubVordaClientDelegate.h"

class ZubVordaClient;

// One "Feedback" exchange with the answer service: tells it whether the answer of `requestID`
// was good and reports once whether the service accepted the feedback. The owner keeps the
// request alive until it completes; a request let go earlier completes silently (its completion
// is not called). Main loop only.
//
//   pending_ = ZubFeedbackRequest::create(requestID, true, [weak](bool accepted) { ... });
//   pending_->send();
class ZubFeedbackRequest : public ZubVordaClientDelegate,
                           public std::enable_shared_from_this<ZubFeedbackRequest> {
  struct Private {};

 public:
  using Completion = std::function<void(bool accepted)>;

  static std::shared_ptr<ZubFeedbackRequest> create(std::string requestID, bool isGoodFeedback,
                                                    Completion completion);
  ZubFeedbackRequest(Private, std::string requestID, bool isGoodFeedback, Completion completion);

  // Starts the exchange on a transport client of its own; once only (later calls do nothing).
  void send();
  bool isFinished() const { return finished_; }

  // The request's parameters: {"isGoodFeedback": bool, "requestId": string}.
  static nlohmann::json parameters(const std::string& requestID, bool isGoodFeedback);
  // Whether a reply accepts the feedback: a JSON object that carries no "error" member and whose
  // "status", when present, is "OK".
  static bool isAcceptedReply(const nlohmann::json& reply);

  // ZubVordaClientDelegate
  void zubVordaClient(ZubVordaClient& client, const nlohmann::json& reply) override;
  void zubVordaClient(ZubVordaClient& client, const platform::Error& error) override;

 private:
  void finish(bool accepted);

  std::string requestID_;
  bool isGoodFeedback_;
  Completion completion_;
  std::shared_ptr<ZubVordaClient> client_;
  bool sent_ = false;
  bool finished_ = false;
};
