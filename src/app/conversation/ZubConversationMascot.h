#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "platform/Task.h"
#include "platform/Timer.h"

class ZubAnswer;

namespace ui {
class Button;
class ImageView;
}  // namespace ui

// The mascot in the conversation's title: it blinks now and then, thinks while questions wait,
// nods or shakes its head at yes-or-no answers and looks bored when the last waiting question is
// given up. It counts the questions it is thinking about: up by one for every waiting question
// that joins a conversation of more than one answer (not a "command-" one), down by one for every
// update of a received answer and for every waiting question given up; never below 0.
//
//   auto mascot = ZubConversationMascot::create();
//   item->setTitleView(mascot->makeButton());
//   mascot->handleBlink(nullptr);                  // the first blink is scheduled
//   mascot->answerInserted(*answer, answers.size());
//
// Main loop only.
class ZubConversationMascot : public std::enable_shared_from_this<ZubConversationMascot> {
  struct Private {};

 public:
  // The mascot's resting face.
  static constexpr const char* kRestingFaceImage = "icon_zub";
  // The title button's size.
  static constexpr double kSize = 40;
  // How long after an update of a yes-or-no answer the mascot nods or shakes its head.
  static constexpr double kYesNoDelay = 0.2;
  // The blink timer's tolerance.
  static constexpr double kBlinkTolerance = 3;

  static std::shared_ptr<ZubConversationMascot> create();
  explicit ZubConversationMascot(Private) {}
  ~ZubConversationMascot();

  // Makes the title button (once the screen's view loads) and returns it.
  const std::shared_ptr<ui::Button>& makeButton();
  // The title button and its image view, animated by ZubMascotAnimations; null before
  // makeButton.
  const std::shared_ptr<ui::Button>& button() const { return button_; }
  const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }

  int64_t thinkingCount() const { return thinkingCount_; }
  // The one-shot timer of the next blink; null before the first handleBlink.
  const std::shared_ptr<platform::Timer>& blinkTimer() const { return blinkTimer_; }
  // Blinks (unless `timer` is null, the first call) and schedules the next blink 20 to 39 whole
  // seconds later.
  void handleBlink(platform::Timer* timer);

  // A new answer record joined a conversation of `answerCount` answers.
  void answerInserted(ZubAnswer& answer, size_t answerCount);
  // An answer record was updated.
  void answerUpdated(ZubAnswer& answer);
  // A waiting text's timer found `answer` still waiting: when it was not received and was sent
  // more than its failure time (whole seconds) ago, the mascot gives up on it.
  void waitingQuestionTimedOut(ZubAnswer& answer);

 private:
  // Plays `animation` after kYesNoDelay, unless the mascot has gone.
  void playLater(void (*animation)(const std::shared_ptr<ui::ImageView>&));

  std::shared_ptr<ui::Button> button_;
  std::shared_ptr<ui::ImageView> imageView_;
  int64_t thinkingCount_ = 0;
  std::shared_ptr<platform::Timer> blinkTimer_;
  // The yes and no animations waiting for their delay, cancelled when the mascot goes.
  std::map<uint64_t, platform::TaskHandle> delayed_;
  uint64_t lastDelayed_ = 0;
};
