/*
 * Resizes a content view as the on-screen keyboard comes and goes. Observing registers two
 * notification handlers that hold the object weakly and pass the notification's user info on to
 * the show or hide method. Both methods work out a frame in the coordinates of the content's
 * superview and give it to one helper, which animates with the timing the notification carries.
 * The stored tokens serve to unregister and also mark that observing is on.
 */
#include "app/main/ZubKeyboardShrinker.h"

#include <algorithm>
#include <utility>

#include "ui/Keyboard.h"
#include "ui/TextField.h"
#include "ui/View.h"

namespace {

// Moves `view` to `frame` with the keyboard's own slide.
void animateWithKeyboard(const platform::UserInfo& info, ui::View& view, const ui::Rect& frame) {
  ui::View::beginAnimations();
  // A notification without a duration still moves the view, with an animation of length 0.
  ui::View::setAnimationDuration(ui::Keyboard::animationDuration(info).value_or(0));
  // The curve is forced into 0 to 3 before the cast: a reported 7 becomes 3, an absent one 0.
  ui::View::setAnimationCurve(static_cast<ui::AnimationCurve>(
      std::clamp(ui::Keyboard::animationCurve(info).value_or(0), 0, 3)));
  // Lets a hide that interrupts a show continue from where the content is at that moment.
  ui::View::setAnimationBeginsFromCurrentState(true);
  view.setFrame(frame);
  ui::View::commitAnimations();
}

}  // namespace

std::shared_ptr<ZubKeyboardShrinker> ZubKeyboardShrinker::create(
    std::shared_ptr<ui::View> content, std::shared_ptr<ui::TextField> field,
    std::function<void()> onShrink) {
  return std::make_shared<ZubKeyboardShrinker>(Private{}, std::move(content), std::move(field),
                                               std::move(onShrink));
}

ZubKeyboardShrinker::ZubKeyboardShrinker(Private, std::shared_ptr<ui::View> content,
                                         std::shared_ptr<ui::TextField> field,
                                         std::function<void()> onShrink)
    : content_(std::move(content)), field_(std::move(field)), onShrink_(std::move(onShrink)) {}

ZubKeyboardShrinker::~ZubKeyboardShrinker() { stopObserving(); }

void ZubKeyboardShrinker::observe() {
  // Registering a second time would run each handler twice per notification.
  if (!tokens_.empty()) return;
  auto& center = platform::NotificationCenter::defaultCenter();
  // A strong capture would keep the object alive through its own registration, and the destructor
  // that unregisters it would not run.
  std::weak_ptr<ZubKeyboardShrinker> weak = weak_from_this();
  tokens_.push_back(center.addObserver(ui::Keyboard::kWillShowNotification, nullptr,
                                       [weak](const platform::Notification& note) {
                                         if (auto self = weak.lock())
                                           self->keyboardWillShow(note.userInfo);
                                       }));
  tokens_.push_back(center.addObserver(ui::Keyboard::kWillHideNotification, nullptr,
                                       [weak](const platform::Notification& note) {
                                         if (auto self = weak.lock())
                                           self->keyboardWillHide(note.userInfo);
                                       }));
}

void ZubKeyboardShrinker::stopObserving() {
  auto& center = platform::NotificationCenter::defaultCenter();
  for (platform::ObserverToken token : tokens_) center.removeObserver(token);
  // With the list empty, observe can register again, and the destructor's call after an explicit
  // stop does nothing.
  tokens_.clear();
}

void ZubKeyboardShrinker::keyboardWillShow(const platform::UserInfo& info) {
  if (!field_ || !field_->isFirstResponder() || !content_) return;
  std::optional<ui::Rect> end = ui::Keyboard::endFrame(info);
  auto superview = content_->superview();
  if (!end || !superview) return;
  // The end frame is in window coordinates but the content's frame is in its superview's, so the
  // top edge is converted first.
  double keyboardTop = superview->convertPointFromWindow(end->origin).y;
  ui::Rect s = superview->bounds();
  // With a superview starting at y 0 and the keyboard's top at 244, the content becomes 244 high.
  // A keyboard top above the superview's origin gives 0, not a negative height.
  animateWithKeyboard(
      info, *content_,
      ui::Rect(s.origin.x, s.origin.y, s.size.width, std::max(0.0, keyboardTop - s.origin.y)));
  if (onShrink_) onShrink_();
}

void ZubKeyboardShrinker::keyboardWillHide(const platform::UserInfo& info) {
  if (!field_ || !field_->isFirstResponder() || !content_) return;
  auto superview = content_->superview();
  if (!superview) return;
  animateWithKeyboard(info, *content_, superview->bounds());
}
