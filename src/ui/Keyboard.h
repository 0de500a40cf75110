#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/UserInfo.h"
#include "ui/Geometry.h"

namespace ui {

class View;
class Window;

// The keyboard of a window. A physical keyboard types through the window host; then no keyboard
// is drawn and the keyboard's height is 0, as a phone with a hardware keyboard reports it. Where
// no physical keyboard exists (setDrawn, a setting), a drawn keyboard of keys slides up from the
// bottom of the screen and its keys type into the first responder. Either way the keyboard
// "comes" while a view that types through it (a text field) is first responder and "goes" when
// that view lets go, and each move posts, through the default notification centre with no
// sender, a will-notification when it starts and the matching did-notification when its slide
// has run (on the main run loop); a move that starts before the last one finished first posts
// the last one's did-notification, so will and did always alternate. Every post carries the
// keyboard's begin and end frames (screen coordinates; 0 high for a physical keyboard), the
// slide's duration and its curve. Once a drawn keyboard has gone the whole window is drawn
// again. The window's views drive it through becomeFirstResponder and resignFirstResponder.
// Main loop only.
//
//   center.addObserver(Keyboard::kWillShowNotification, nullptr, [&](const auto& note) {
//     auto end = Keyboard::endFrame(note.userInfo);  ...
//   });
class Keyboard {
 public:
  static constexpr const char* kWillShowNotification = "ZubKeyboardWillShowNotification";
  static constexpr const char* kDidShowNotification = "ZubKeyboardDidShowNotification";
  static constexpr const char* kWillHideNotification = "ZubKeyboardWillHideNotification";
  static constexpr const char* kDidHideNotification = "ZubKeyboardDidHideNotification";
  // User-info keys: frames as [x, y, width, height], the duration in seconds, the curve as the
  // number of an AnimationCurve.
  static constexpr const char* kFrameBeginUserInfoKey = "ZubKeyboardFrameBeginUserInfoKey";
  static constexpr const char* kFrameEndUserInfoKey = "ZubKeyboardFrameEndUserInfoKey";
  static constexpr const char* kAnimationDurationUserInfoKey =
      "ZubKeyboardAnimationDurationUserInfoKey";
  static constexpr const char* kAnimationCurveUserInfoKey = "ZubKeyboardAnimationCurveUserInfoKey";

  // The drawn keyboard's height.
  static constexpr double kHeight = 216;
  static constexpr double kAnimationDuration = 0.25;

  explicit Keyboard(Window& window);
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Whether the keyboard is drawn (no physical keyboard); off by default. Changing it while the
  // keyboard is up takes effect at its next move.
  bool isDrawn() const { return drawn_; }
  void setDrawn(bool drawn) { drawn_ = drawn; }
  // The keyboard's height: kHeight when drawn, else 0.
  double height() const { return drawn_ ? kHeight : 0; }

  // True from the start of a show until the start of a hide.
  bool isVisible() const { return visible_; }
  // Where the keyboard is (shown) or goes when shown, in window coordinates.
  Rect shownFrame() const;
  Rect hiddenFrame() const;
  // The drawn keyboard's panel while it is in the window, else null.
  std::shared_ptr<View> drawnView() const;
  // Slides the keyboard in or out; nothing happens when it is already there or going there.
  void show();
  void hide();

  // Readers of the notifications' user info (nullopt when absent or malformed).
  static std::optional<Rect> beginFrame(const platform::UserInfo& info);
  static std::optional<Rect> endFrame(const platform::UserInfo& info);
  static std::optional<double> animationDuration(const platform::UserInfo& info);
  static std::optional<int> animationCurve(const platform::UserInfo& info);

 private:
  void move(bool show);
  void postPending();
  void moved(uint64_t generation, bool show);

  Window& window_;
  bool drawn_ = false;
  bool visible_ = false;
  std::shared_ptr<View> view_;
  std::optional<std::pair<std::string, platform::UserInfo>> pending_;
  uint64_t generation_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
