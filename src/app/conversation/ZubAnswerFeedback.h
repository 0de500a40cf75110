#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/conversation/ZubByTheWayButton.h"
#include "platform/store/ObjectID.h"

namespace platform {
class ManagedObjectContext;
}
class ZubAnswer;
class ZubFeedbackRequest;

// Sends the user's rating of an answer ("Feedback" to the answer service) and, once the service
// has accepted it, marks the answer (isFeedbackSent, saved in the answer's own context, the main
// one) and asks the localised "GOOD_FEEDBACK" or "BAD_FEEDBACK" text as a typed question. A
// rating the service did not accept leaves the answer as it was, so its buttons stay, and says so
// with a transient message ("FEEDBACK_FAILED"). An answer deleted while its rating was on the way
// stays deleted and asks nothing. Main loop only.
//
//   feedback_ = ZubAnswerFeedback::create();   // owned by a std::shared_ptr
//   feedback_->setFinishedHandler([weak](const platform::ObjectID& id, bool accepted) { ... });
//   feedback_->sendFeedback(*answer, true);
class ZubAnswerFeedback : public std::enable_shared_from_this<ZubAnswerFeedback> {
 public:
  using Finished = std::function<void(const platform::ObjectID& answer, bool accepted)>;

  ZubAnswerFeedback() = default;
  ~ZubAnswerFeedback();
  static std::shared_ptr<ZubAnswerFeedback> create() {
    return std::make_shared<ZubAnswerFeedback>();
  }
  ZubAnswerFeedback(const ZubAnswerFeedback&) = delete;
  ZubAnswerFeedback& operator=(const ZubAnswerFeedback&) = delete;

  // Where the rating's question goes (the application gives its question client); none by
  // default.
  void setQuestionSender(ZubByTheWayButton::QuestionSender sender) {
    questionSender_ = std::move(sender);
  }
  // Told when a rating has been accepted (after the answer was marked) or refused.
  void setFinishedHandler(Finished handler) { finished_ = std::move(handler); }

  // Starts rating `answer`; false (nothing sent) when it has no request id, its feedback was
  // already sent, or a rating of it is still on the way.
  bool sendFeedback(ZubAnswer& answer, bool isGoodFeedback);
  bool isPending(const platform::ObjectID& answer) const { return pending_.count(answer) > 0; }

 private:
  void finish(const platform::ObjectID& id,
              const std::weak_ptr<platform::ManagedObjectContext>& context, bool isGoodFeedback,
              bool accepted);

  ZubByTheWayButton::QuestionSender questionSender_;
  Finished finished_;
  // The requests on the way; a request let go completes silently.
  std::map<platform::ObjectID, std::shared_ptr<ZubFeedbackRequest>> pending_;
};
