/*
 * Drives the mascot's animations from a chain of blink timers and from what happens to answers. A
 * count of waiting questions goes up in answerInserted and down in answerUpdated or
 * waitingQuestionTimedOut, and decides when the bored look is due. makeButton has to run first,
 * because the animations play on the image view it stores. Timer and delayed callbacks hold weak
 * references, so they do not keep the mascot alive.
 */
#include "app/conversation/ZubConversationMascot.h"

#include <random>
#include <string>

#include "app/main/ZubMascotAnimations.h"
#include "app/models/ZubAnswer.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/StringTable.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageView.h"

namespace {

constexpr const char* kCommandTemplatePrefix = "command-";

uint32_t random32() {
  static std::mt19937 generator{std::random_device{}()};
  return static_cast<uint32_t>(generator());
}

}  // namespace

std::shared_ptr<ZubConversationMascot> ZubConversationMascot::create() {
  return std::make_shared<ZubConversationMascot>(Private{});
}

ZubConversationMascot::~ZubConversationMascot() {
  if (blinkTimer_) blinkTimer_->invalidate();
  // The pending calls would find the mascot gone and do nothing; cancelling also takes them off
  // the run loop.
  for (const auto& [key, call] : delayed_) call->cancel();
}

const std::shared_ptr<ui::Button>& ZubConversationMascot::makeButton() {
  button_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
  button_->setFrame(ui::Rect(0, 0, kSize, kSize));
  button_->setImage(ui::Image::named(kRestingFaceImage), ui::ControlStateNormal);
  button_->setUserInteractionEnabled(false);
  button_->setAccessibilityLabel(platform::StringTable::localizedString("A11Y_MASCOT_L"));
  button_->layoutIfNeeded();
  imageView_ = button_->imageView();
  return button_;
}

void ZubConversationMascot::handleBlink(platform::Timer* timer) {
  if (timer) ZubMascotAnimations::setZubTimePassingAnimation(imageView_);
  // The timer fires once, so each call arms the next one. Dropping the current timer first keeps a
  // direct call from starting a second chain of blinks beside the first.
  if (blinkTimer_) blinkTimer_->invalidate();
  blinkTimer_ = platform::RunLoop::main().scheduleTimer(
      ZubMascotAnimations::blinkIntervalForRandom(random32()), false,
      [weak = weak_from_this()](platform::Timer& fired) {
        if (auto self = weak.lock()) self->handleBlink(&fired);
      },
      kBlinkTolerance);
}

void ZubConversationMascot::answerInserted(ZubAnswer& answer, size_t answerCount) {
  // An answer that arrives already received has nothing to wait for, and the first one in a
  // conversation does not count either.
  if (answer.received() || answerCount <= 1) return;
  if (answer.template_().value_or("").starts_with(kCommandTemplatePrefix)) return;
  ++thinkingCount_;
  ZubMascotAnimations::setZubThinkingAnimation(imageView_);
}

void ZubConversationMascot::answerUpdated(ZubAnswer& answer) {
  std::string templateName = answer.template_().value_or("");
  bool received = answer.received().has_value();
  // Yes-or-no answers leave the running animation to be replaced after the delay; other received
  // answers stop it at once.
  if (templateName == "true") {
    playLater(&ZubMascotAnimations::setZubYesAnimation);
  } else if (templateName == "false") {
    playLater(&ZubMascotAnimations::setZubNoAnimation);
  } else if (received && imageView_) {
    imageView_->stopAnimating();
  }
  // Questions that were never counted, such as command ones, also get here, so the count is held
  // at 0.
  if (received && thinkingCount_ > 0) --thinkingCount_;
}

void ZubConversationMascot::playLater(void (*animation)(const std::shared_ptr<ui::ImageView>&)) {
  // A fresh key per call lets several animations wait side by side, and lets the callback remove
  // just its own entry.
  uint64_t key = ++lastDelayed_;
  delayed_[key] =
      platform::RunLoop::main().postAfter(kYesNoDelay, [weak = weak_from_this(), animation, key] {
        auto self = weak.lock();
        if (!self) return;
        self->delayed_.erase(key);
        animation(self->imageView_);
      });
}

void ZubConversationMascot::waitingQuestionTimedOut(ZubAnswer& answer) {
  if (answer.received()) return;
  std::optional<double> sent = answer.sent();
  if (!sent) return;
  // The clock is in milliseconds and the sent time in seconds, hence the division.
  double elapsed = static_cast<double>(platform::nowMillis()) / 1000.0 - *sent;
  if (!(elapsed > ZubAnswer::failureTime())) return;
  // Tested before the count drops, so 1 means this was the last waiting question; with 2 waiting,
  // the count falls to 1 and no bored look is played.
  if (thinkingCount_ == 1) ZubMascotAnimations::setZubBoredAnimation(imageView_);
  if (thinkingCount_ > 0) --thinkingCount_;
}
