#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/interfaces/ZubTutorialScreen.h"
#include "app/tutorial/ZubTutorialChrome.h"
#include "app/tutorial/ZubTutorialPaging.h"
#include "platform/RunLoop.h"
#include "platform/Timer.h"
#include "ui/ScrollView.h"
#include "ui/ViewController.h"

namespace platform {
class Preferences;
}
namespace ui {
class Button;
class ImageView;
class Label;
class NavigationController;
class TextView;
struct Event;
}  // namespace ui

// The paged introduction laid over the main screen: up to five full-width pages side by side in a
// horizontally paging scroll view (what's new, welcome, natural language, audio, thanks), with a
// close button, a "Continue" button and a row of page dots that stay in place over them. The user
// pages by swiping, by "Continue" or by the ribbons of the welcome page, and leaves by a close
// button (the screen fades out) or an "Examples" ribbon (help takes over). Every tutorial that
// loads its view marks the tutorial as shown and clears the what's-new launch flag.
//
//   auto nav = ZubTutorialViewController::tutorialNavigationControllerWithWhatsNew(
//       false, ZubScreenHosts::tutorialHostFor(main));
//   main->addChildViewController(nav);
//   main->view()->addSubview(nav->view());
//
// Timers, delayed calls and animation completions hold the tutorial weakly; the blink timer
// stops when the tutorial leaves or goes. Main loop only.
class ZubTutorialViewController : public ZubTutorialScreen, public ui::ScrollViewDelegate {
  struct Private {};

 public:
  static constexpr const char* kClassName = "ZubTutorialViewController";
  static constexpr const char* kTutorialShownKey = "ZubTutorialShown";
  static constexpr const char* kWhatsNewShowAtLaunchKey = "ZubWhatsNewShowAtLaunch";
  static constexpr double kFadeDuration = 0.2;
  static constexpr double kLeaveDuration = 0.3;
  static constexpr double kBlinkTolerance = 3;
  // How much lower the pages start when the status bar is drawn over the content.
  static constexpr double kStatusBarHeight = ZubTutorialChrome::kStatusBarHeight;

  // What the tutorial uses of the main screen and the application.
  struct Host {
    // The view the tutorial covers (its bounds size every page).
    std::function<std::shared_ptr<ui::View>()> mainView;
    // Whether the status bar is drawn over the content (the pages then start 20 points lower).
    bool statusBarOverContent = true;
    // Tells the main screen whether the tutorial covers it.
    std::function<void(bool)> setIsShowingTutorial;
    // Opens the help panel over the main screen.
    std::function<void()> openHelpPanel;
    // Makes the help categories in the tutorial's look, their page placed as the tutorial's own
    // (the argument: `statusBarOverContent`); empty or null: the thanks ribbon does nothing but
    // record its event.
    std::function<std::shared_ptr<ui::ViewController>(bool)> makeHelpCategories;
    // The what's-new text.
    std::function<std::optional<std::string>()> whatsNewText;
    // A 32-bit random number (the blink interval).
    std::function<uint32_t()> random;
    std::shared_ptr<platform::Preferences> preferences;
  };

  // A navigation controller without bars whose root is a new tutorial, sized to the main view.
  // With `hideWhatsNew` the what's-new page is left out (the tutorial opened from help).
  static std::shared_ptr<ui::NavigationController> tutorialNavigationControllerWithWhatsNew(
      bool showWhatsNew, Host host, bool hideWhatsNew = false);
  static std::shared_ptr<ZubTutorialViewController> create(Host host);
  ZubTutorialViewController(Private, Host host);
  ~ZubTutorialViewController() override;

  bool showWhatsNew() const { return showWhatsNew_; }
  void setShowWhatsNew(bool value) { showWhatsNew_ = value; }
  bool hideWhatsNew() const { return paging_.hideWhatsNew(); }
  // Only before the view loads.
  void setHideWhatsNew(bool value) { paging_ = ZubTutorialPaging(value); }

  const ZubTutorialPaging& paging() const { return paging_; }
  size_t pageCount() const { return paging_.pageCount(); }
  std::optional<size_t> indexForPage(unsigned page) const { return paging_.indexForPage(page); }
  std::optional<double> horizontalOffsetForPage(unsigned page) const;
  double contentYOffset() const { return contentYOffset_; }
  int maxPage() const { return maxPage_; }

  const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }
  const std::shared_ptr<ui::Button>& nextButton() const { return nextButton_; }
  const std::shared_ptr<ui::View>& pagerView() const { return pagerView_; }
  // The dot of a page; null for the what's-new page when it is left out.
  std::shared_ptr<ui::ImageView> pageDot(unsigned page) const;
  const std::shared_ptr<ui::ImageView>& bigZubImageView() const { return bigZubImageView_; }
  const std::shared_ptr<ui::Button>& whatsNewButton() const { return whatsNewButton_; }
  const std::shared_ptr<ui::Button>& helpButton() const { return helpButton_; }
  const std::shared_ptr<ui::Button>& usingButton() const { return usingButton_; }
  const std::shared_ptr<ui::Button>& tutorialButton() const { return tutorialButton_; }
  const std::shared_ptr<ui::Button>& welcomeCloseButton() const { return welcomeCloseButton_; }
  const std::shared_ptr<ui::TextView>& whatsNewTextView() const { return whatsNewTextView_; }
  const std::vector<std::shared_ptr<ui::Label>>& exampleLabels() const { return examples_; }
  const std::shared_ptr<ui::Label>& thanksFirstNote() const { return thanksFirstNote_; }
  const std::shared_ptr<ui::Label>& thanksSecondNote() const { return thanksSecondNote_; }
  const std::shared_ptr<platform::Timer>& blinkTimer() const { return blinkTimer_; }

  // Animated scrolls to a page.
  void scrollToWhatsNew();
  void scrollToWelcome();
  void scrollToUsingZub();
  // One page forward or back; nothing while the pages rest between positions.
  void next();
  void previous();

  // The ribbon gesture; all four ribbons send all four.
  void ribbonTouchDown(ui::Button& ribbon);
  void ribbonDragged(ui::Button& ribbon, const ui::Event* event);
  void ribbonTouchUpInside(ui::Button& ribbon);
  void ribbonTouchUpOutside(ui::Button& ribbon);

  // Leaves: fades the tutorial out and removes it.
  void dismiss() override;
  // Leaves for help: the thanks ribbon pushes the help categories onto the tutorial's own stack
  // (once per gesture); the welcome "Examples" ribbon slides the tutorial out and opens the help
  // panel.
  void showHelp(ui::Button* sender);
  // Plays a blink (except on the first call) and schedules the next in 20 to 39 seconds.
  void handleBlink();

  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void viewDidAppear(bool animated) override;

 protected:
  void loadView() override;
  void viewDidLoad() override;

 private:
  std::weak_ptr<ZubTutorialViewController> weakSelf() {
    return std::static_pointer_cast<ZubTutorialViewController>(shared_from_this());
  }
  double pageWidth() const;
  void scrollToPage(unsigned page);
  void wireRibbon(const std::shared_ptr<ui::Button>& ribbon);
  void makeOverlay(double W, double H);
  void trackPage();
  void fadeOverlay(ZubTutorialPaging::OverlayChange change);
  void moveRibbon(ui::Button& ribbon, double x);
  void returnRibbon(ui::Button& ribbon);
  void snapPages();
  double thanksRibbonRest() const;
  double welcomeRibbonRest() const;
  void recordDismissal(const std::string& maxPage);
  void removeFromMainScreen();

  Host host_;
  ZubTutorialPaging paging_{false};
  bool showWhatsNew_ = false;
  bool isDrag_ = false;
  double delta_ = 0;
  int maxPage_ = 0;
  double contentYOffset_ = 0;
  // The thanks ribbon has opened help during the current gesture.
  bool helpOpenedThisGesture_ = false;
  bool appeared_ = false;
  std::shared_ptr<platform::Timer> blinkTimer_;
  std::vector<platform::TaskHandle> pendingAnimations_;
  std::shared_ptr<ui::ScrollView> scrollView_;
  std::shared_ptr<ui::Button> closeButton_;
  std::shared_ptr<ui::Button> nextButton_;
  std::shared_ptr<ui::View> pagerView_;
  std::array<std::shared_ptr<ui::ImageView>, 5> dots_;
  std::shared_ptr<ui::ImageView> bigZubImageView_;
  std::shared_ptr<ui::Button> whatsNewButton_;
  std::shared_ptr<ui::Button> helpButton_;
  std::shared_ptr<ui::Button> usingButton_;
  std::shared_ptr<ui::Button> tutorialButton_;
  std::shared_ptr<ui::Button> welcomeCloseButton_;
  std::shared_ptr<ui::TextView> whatsNewTextView_;
  std::vector<std::shared_ptr<ui::Label>> examples_;
  std::shared_ptr<ui::Label> thanksFirstNote_;
  std::shared_ptr<ui::Label> thanksSecondNote_;
};
