/*
 * Holds two maps keyed by answer id, one of built containers and one of waiting timers, whose
 * entries come and go independently. waitingTextShown is meant to follow the building of a
 * container: it either arms a one-shot timer on the container's first text view, or cancels the
 * answer's timer and judges whether the question has timed out. Firing does not remove a timer
 * from the map; timerFired, a later arming or clear does.
 */
#include "app/conversation/ZubAnswerTexts.h"

#include <algorithm>
#include <utility>

#include "app/conversation/ZubAnswerContentView.h"
#include "app/conversation/ZubAnswerTextView.h"
#include "app/models/ZubAnswer.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"

std::shared_ptr<ZubAnswerContentView> ZubAnswerTexts::find(const platform::ObjectID& answer) const {
  auto kept = containers_.find(answer);
  return kept == containers_.end() ? nullptr : kept->second;
}

void ZubAnswerTexts::keep(const platform::ObjectID& answer,
                          std::shared_ptr<ZubAnswerContentView> content) {
  containers_[answer] = std::move(content);
}

std::optional<platform::ObjectID> ZubAnswerTexts::answerShownIn(
    const std::shared_ptr<ui::View>& view) const {
  // Without this a null view would match a container that was kept as null.
  if (!view) return std::nullopt;
  for (const auto& [answer, container] : containers_) {
    if (container == view) return answer;
  }
  return std::nullopt;
}

void ZubAnswerTexts::forget(const platform::ObjectID& answer) { containers_.erase(answer); }

void ZubAnswerTexts::clear() {
  containers_.clear();
  stopTimers();
}

void ZubAnswerTexts::stopTimers() {
  // Invalidated before the pointers are dropped, so stopping does not depend on this map being a
  // timer's only owner.
  for (const auto& [key, timer] : timers_) timer->invalidate();
  timers_.clear();
}

size_t ZubAnswerTexts::timerCount() const {
  // A fired timer can stay in the map until timerFired is called, so the size of the map may
  // exceed the number still armed.
  return static_cast<size_t>(std::count_if(timers_.begin(), timers_.end(), [](const auto& entry) {
    return entry.second && entry.second->isValid();
  }));
}

std::optional<std::string> ZubAnswerTexts::waitingTextShown(ZubAnswer& answer,
                                                            const ZubAnswerContentView& content,
                                                            bool mayReport) {
  double interval = answer.waitingTimeInterval();
  if (interval > 0) {
    if (content.textViews().empty()) return std::nullopt;
    std::weak_ptr<ZubAnswerTextView> textView = content.textViews().front();
    // Creates an empty slot on the answer's first wait, hence the null test before the old timer
    // is stopped.
    std::shared_ptr<platform::Timer>& slot = timers_[answer.objectID()];
    // The answer's earlier timer belongs to a container that is no longer shown.
    if (slot) slot->invalidate();
    slot = platform::RunLoop::main().scheduleTimer(
        interval, false,
        [due = due_, textView](platform::Timer&) {
          if (due) due(textView);
        },
        kWaitingTextTolerance);
    return std::nullopt;
  }
  if (auto earlier = timers_.find(answer.objectID()); earlier != timers_.end()) {
    earlier->second->invalidate();
    timers_.erase(earlier);
  }
  if (!mayReport) return std::nullopt;
  std::optional<double> sent = answer.sent();
  std::optional<std::string> requestID = answer.requestID();
  if (!sent || !requestID) return std::nullopt;
  // The clock gives milliseconds and the sent time is in seconds: sent at 1000.0 with the clock at
  // 1060500 makes 60.5 seconds elapsed. An elapsed time exactly equal to the failure time is not
  // yet reported.
  double elapsed = static_cast<double>(platform::nowMillis()) / 1000.0 - *sent;
  if (!(elapsed > ZubAnswer::failureTime())) return std::nullopt;
  return requestID;
}
