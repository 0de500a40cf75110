#pragma once

#include <functional>
#include <memory>

#include "ui/Geometry.h"
#include "ui/NavigationBar.h"
#include "ui/Touch.h"

class ZubMainScreen;

// The bar of the main screen's navigation stack. It has two looks: the conversation bar
// ("top-bar-conversation") while the conversation is shown and the top bar ("top-bar") over any
// other screen. In the conversation bar the title view is the mascot: a touch that begins on it
// tells the main screen that the icon was touched and is handed, with its moves and its end (or
// cancellation), to the main screen's help panel, which the touch drags open. Main loop only.
//
//   auto nav = std::make_shared<ui::NavigationController>(
//       ui::NavigationController::navigationBarClass<ZubNavigationBar>());
//   auto bar = std::static_pointer_cast<ZubNavigationBar>(nav->navigationBar());
//   bar->setIsConversationBar(true, /*animated=*/false);
class ZubNavigationBar : public ui::NavigationBar {
 public:
  // Seconds of an animated switch of looks.
  static constexpr double kSwitchDuration = 0.2;
  // The background picture is drawn this much taller than the bar (the status bar above it and
  // the shadow below); its lowest points are also the shadow under the bar.
  static constexpr double kStatusBarHeight = 20;
  static constexpr double kShadowHeight = 12;
  // The lowest points of the pictures keep their size when drawn taller.
  static constexpr double kBottomCap = 54;

  using MainScreenSource = std::function<std::shared_ptr<ZubMainScreen>()>;

  // Sets the bar's colours and the title appearance of every ZubNavigationBar and of the bar
  // button items inside one.
  explicit ZubNavigationBar(const ui::Rect& frame);

  // Applies the colours again, then, when the look changes, draws the background and shadow of
  // the new look and sets them (in a 0.2 s animation block when `animated`).
  void setIsConversationBar(bool isConversationBar, bool animated);
  // Stores the flag only; the look stays as it is.
  void setIsConversationBar(bool isConversationBar) { isConversationBar_ = isConversationBar; }
  bool isConversationBar() const { return isConversationBar_; }

  // True while a touch that began on the title view is handed to the help panel.
  bool isDragging() const { return isDragging_; }

  // Where the bar finds the main screen whose help panel its mascot opens (the main screen gives
  // itself); none by default.
  void setMainScreenSource(MainScreenSource source) { mainScreenSource_ = std::move(source); }

  void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) override;

 private:
  void applyColors();
  void clearTintFill();
  std::shared_ptr<ZubMainScreen> mainScreen() const;

  bool isConversationBar_ = false;
  bool isDragging_ = false;
  MainScreenSource mainScreenSource_;
};
