#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/Timer.h"
#include "platform/store/ObjectID.h"

class ZubAnswer;
class ZubAnswerContentView;
class ZubAnswerTextView;

namespace ui {
class View;
}

// The text containers of the conversation's answers, built once per answer and kept until the
// answer changes, and the one-shot timers of the waiting texts they show: while a question waits,
// its container's waiting text is due to change after the answer's waiting interval, and the
// timer then calls `due` with the container's first text view (held weakly: a container dropped
// meanwhile means nothing to do). A container built once the waiting is over stops its answer's
// timer and tells whether the question has failed for good.
//
//   ZubAnswerTexts texts;
//   texts.setDue([weak](const std::weak_ptr<ZubAnswerTextView>& view) { ... });
//   texts.keep(answer.objectID(), content);
//   if (auto failed = texts.waitingTextShown(answer, *content, doneInitialScroll))
//     client->setQueryTimedOut(*failed);
//
// Main loop only.
class ZubAnswerTexts {
 public:
  using Due = std::function<void(const std::weak_ptr<ZubAnswerTextView>& textView)>;
  static constexpr double kWaitingTextTolerance = 1;

  ZubAnswerTexts() = default;
  ~ZubAnswerTexts() { stopTimers(); }
  ZubAnswerTexts(const ZubAnswerTexts&) = delete;
  ZubAnswerTexts& operator=(const ZubAnswerTexts&) = delete;

  // Called by the timers armed from now on.
  void setDue(Due due) { due_ = std::move(due); }

  // The kept container of an answer, or null.
  std::shared_ptr<ZubAnswerContentView> find(const platform::ObjectID& answer) const;
  void keep(const platform::ObjectID& answer, std::shared_ptr<ZubAnswerContentView> content);
  // The answer whose kept container is `view`, or nothing.
  std::optional<platform::ObjectID> answerShownIn(const std::shared_ptr<ui::View>& view) const;
  // Drops an answer's container (its timer stays, and finds nothing to do when it fires).
  void forget(const platform::ObjectID& answer);
  // Drops every container and stops every timer.
  void clear();

  // A container just built for `answer` shows a waiting text: arms (or re-arms) the answer's
  // timer while the answer waits; otherwise stops it, and when `mayReport` and the question was
  // sent more than its failure time ago returns its request id, which has timed out.
  std::optional<std::string> waitingTextShown(ZubAnswer& answer,
                                              const ZubAnswerContentView& content, bool mayReport);
  // An answer's timer has fired.
  void timerFired(const platform::ObjectID& answer) { timers_.erase(answer); }
  // The timers armed and not yet fired.
  size_t timerCount() const;

 private:
  void stopTimers();

  Due due_;
  std::map<platform::ObjectID, std::shared_ptr<ZubAnswerContentView>> containers_;
  std::map<platform::ObjectID, std::shared_ptr<platform::Timer>> timers_;
};
