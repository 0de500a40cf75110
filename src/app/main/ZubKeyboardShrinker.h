#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/UserInfo.h"

namespace ui {
class TextField;
class View;
}  // namespace ui

// Keeps the main screen's content above the keyboard while its query field is typed into: the
// keyboard's will-show shrinks the content to end at the keyboard's top, will-hide gives it its
// superview's whole bounds back, each with the keyboard's own slide. Both act only while the field
// is the first responder. A shrink also tells its owner (`onShrink`), which abandons a spoken
// question and starts a typed one.
//
//   auto shrinker = ZubKeyboardShrinker::create(container, field, [] { ... });
//   shrinker->observe();          // when the screen appears
//   shrinker->stopObserving();    // when it disappears
//
// Main loop only.
class ZubKeyboardShrinker : public std::enable_shared_from_this<ZubKeyboardShrinker> {
  struct Private {};

 public:
  static std::shared_ptr<ZubKeyboardShrinker> create(std::shared_ptr<ui::View> content,
                                                     std::shared_ptr<ui::TextField> field,
                                                     std::function<void()> onShrink);
  ZubKeyboardShrinker(Private, std::shared_ptr<ui::View> content,
                      std::shared_ptr<ui::TextField> field, std::function<void()> onShrink);
  ~ZubKeyboardShrinker();

  // Starts (once) and stops listening to the keyboard's notifications.
  void observe();
  void stopObserving();

  void keyboardWillShow(const platform::UserInfo& info);
  void keyboardWillHide(const platform::UserInfo& info);

 private:
  std::shared_ptr<ui::View> content_;
  std::shared_ptr<ui::TextField> field_;
  std::function<void()> onShrink_;
  std::vector<platform::ObserverToken> tokens_;
};
