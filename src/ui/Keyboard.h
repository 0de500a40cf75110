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

// The simulated on-screen keyboard of a window: a panel of keys that slides up from the bottom
// of the screen while a view that types through it (a text field) is first responder, and away
// again when that view lets go. The typing itself comes from the physical keyboard (the window
// host) or from scripts. Each move posts, through the default notification centre with no
// sender, a will-notification when it starts and the matching did-notification when its slide
// has run (on the main run loop); a move that starts before the last one finished first posts
// the last one's did-notification, so will and did always alternate. Every post carries the
// keyboard's begin and end frames (screen coordinates), the slide's duration and its curve.
// The window's views drive it through becomeFirstResponder and resignFirstResponder.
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

  static constexpr double kHeight = 216;
  static constexpr double kAnimationDuration = 0.25;

  explicit Keyboard(Window& window);
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // True from the start of a show until the start of a hide.
  bool isVisible() const { return visible_; }
  // Where the keyboard is (shown) or goes when shown, in window coordinates.
  Rect shownFrame() const;
  Rect hiddenFrame() const;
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

  Window& window_;
  bool visible_ = false;
  std::shared_ptr<View> view_;
  std::optional<std::pair<std::string, platform::UserInfo>> pending_;
  uint64_t generation_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
