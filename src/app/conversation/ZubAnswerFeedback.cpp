/*
 * Rates an answer at most once at a time and applies the verdict when the request completes.
 * sendFeedback files the request in pending_ under the answer's object id; its completion returns
 * through finish, which clears that entry, then either announces the refusal or marks and saves
 * the answer and asks the follow-up question. The completion holds weak references and an id, so
 * it keeps neither this object nor the context alive.
 */
#include "app/conversation/ZubAnswerFeedback.h"

#include "app/models/ZubAnswer.h"
#include "app/service/ZubClient.h"
#include "app/service/ZubFeedbackRequest.h"
#include "platform/Log.h"
#include "platform/StringTable.h"
#include "platform/store/ManagedObjectContext.h"

ZubAnswerFeedback::~ZubAnswerFeedback() = default;

bool ZubAnswerFeedback::sendFeedback(ZubAnswer& answer, bool isGoodFeedback) {
  const platform::ObjectID& id = answer.objectID();
  std::string requestID = answer.requestID().value_or("");
  if (requestID.empty() || answer.isFeedbackSentValue() || isPending(id)) return false;
  std::weak_ptr<ZubAnswerFeedback> weak = weak_from_this();
  std::weak_ptr<platform::ManagedObjectContext> context = answer.managedObjectContext();
  // The capture copies the ObjectID even though id is a reference here, so the completion does not
  // need the answer to exist any more.
  auto request = ZubFeedbackRequest::create(requestID, isGoodFeedback,
                                            [weak, id, context, isGoodFeedback](bool accepted) {
                                              if (auto self = weak.lock())
                                                self->finish(id, context, isGoodFeedback, accepted);
                                            });
  // Filed before send(): a completion that ran inside send() would otherwise find nothing to
  // erase, and the entry added afterwards would make isPending refuse this answer from then on.
  pending_[id] = request;
  request->send();
  return true;
}

void ZubAnswerFeedback::finish(const platform::ObjectID& id,
                               const std::weak_ptr<platform::ManagedObjectContext>& weakContext,
                               bool isGoodFeedback, bool accepted) {
  // The request stays alive until its completion returns.
  pending_.erase(id);
  if (!accepted) {
    ZubClient::injectTransientMessage(platform::StringTable::localizedString("FEEDBACK_FAILED"),
                                      ui::Accessibility::Politeness::Assertive);
    // The entry is already gone from pending_, so a handler may start a new rating of the same
    // answer at once.
    if (finished_) finished_(id, false);
    return;
  }
  std::shared_ptr<platform::ManagedObjectContext> context = weakContext.lock();
  std::shared_ptr<ZubAnswer> answer;
  if (context) {
    // Read afresh: an answer deleted meanwhile is not written back.
    platform::Result<std::shared_ptr<platform::ManagedObject>> existing =
        context->existingObjectWithID(id);
    if (existing) answer = std::dynamic_pointer_cast<ZubAnswer>(existing.value());
  }
  if (answer && !answer->isDeleted() && !answer->isUnavailable()) {
    answer->setIsFeedbackSentValue(true);
    // A failed save is only logged; the question is still asked and the rating still reported as
    // accepted.
    if (std::optional<platform::Error> error = context->save()) {
      ZUB_LOG_ERROR("Feedback: the answer could not be saved: %s", error->toString().c_str());
    }
    std::string question =
        platform::StringTable::localizedString(isGoodFeedback ? "GOOD_FEEDBACK" : "BAD_FEEDBACK");
    if (questionSender_) questionSender_(question, ZubQueryTypeText);
  }
  // Reached with true even when the context or the answer has gone, because the flag tells the
  // service's verdict and not whether the answer was marked.
  if (finished_) finished_(id, true);
}
