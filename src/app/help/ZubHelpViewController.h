#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/interfaces/ZubHelpPanel.h"
#include "platform/Timer.h"
#include "ui/Geometry.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"

namespace platform {
class Preferences;
}
namespace ui {
class Button;
class GradientLayer;
class ImageView;
class NavigationController;
}  // namespace ui

// The help panel: example questions by category, hanging above the main screen. Closed, only its
// bottom strip shows (ZubHelpPanelDrag::kStripHeight points, with pictures of the main bar's
// mascot, speaker and options buttons over the real ones); a touch on its mascot pulls it down or
// taps it open, and pushes it up or taps it closed; closing removes it from the screen and from
// its parent. Inside, a small navigation stack holds the category list and a category's question
// list. The panel is the category table's data source and delegate.
//
//   auto panel = ZubHelpViewController::create(ZubScreenHosts::helpHostFor(main));
//   main->addChildViewController(panel);
//   main->view()->addSubview(panel->view());
//   panel->show();
//
// The category whose questions were opened last is remembered (kLastCategoryKey) while its
// question list is on top, within one run of the application; a new panel reopens on it. Timers
// and animations hold the panel weakly; the blink timer stops with the panel. Main loop only.
class ZubHelpViewController : public ZubHelpPanel,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate,
                              public ui::NavigationControllerDelegate {
  struct Private {};

 public:
  static constexpr const char* kLastCategoryKey = "kZubHelpViewControllerLastCategory";
  static constexpr const char* kClassName = "ZubHelpViewController";
  static constexpr double kOpenDuration = 0.3;
  static constexpr double kPicturesDuration = 0.15;
  static constexpr double kBlinkTolerance = 3;
  static constexpr const char* kCategoriesTitle = "Help";
  // Tutorial mode: from the top of the page.
  static constexpr double kTutorialBubbleTop = 50;
  static constexpr double kTutorialTableTop = 97;
  static constexpr double kTutorialRowHeight = 36;
  static constexpr double kShortScreenHeader = 12;
  // Screens taller than this get the roomier layout.
  static constexpr double kTallScreen = 480;

  // What the panel uses of the main screen and the application.
  struct Host {
    // The view the panel hangs over (its bounds size the panel).
    std::function<std::shared_ptr<ui::View>()> mainView;
    // The record button, query field and query label, which fade out as the panel opens.
    std::function<std::vector<std::shared_ptr<ui::View>>()> fadingControls;
    // Takes the keyboard away from the query field.
    std::function<void()> resignQueryField;
    // Asks a chosen example question.
    std::function<void(const std::string&)> askQuestion;
    // The "categories" of the questions document.
    std::function<nlohmann::json()> categories;
    // Makes the tutorial that the ribbon slides in; empty or null: the ribbon does nothing.
    std::function<std::shared_ptr<ui::ViewController>()> makeTutorial;
    // A 32-bit random number (the blink interval).
    std::function<uint32_t()> random;
    std::shared_ptr<platform::Preferences> preferences;
  };

  static std::shared_ptr<ZubHelpViewController> create(Host host);
  ZubHelpViewController(Private, Host host);
  ~ZubHelpViewController() override;

  // Forgets the remembered category (and synchronises the preferences).
  static void clearSavedCategory(platform::Preferences& preferences);
  // The remembered category when it is an index into `count` categories.
  static std::optional<size_t> savedCategory(const platform::Preferences& preferences,
                                             size_t count);

  bool isOpen() const { return isOpen_; }
  bool isTutorial() const { return isTutorial_; }
  void setIsTutorial(bool value) { isTutorial_ = value; }
  // Tutorial mode: whether the status bar is drawn over the page, which then starts that much
  // lower (the bottom edge stays), as the tutorial's own pages do. Only before the view loads.
  bool statusBarOverContent() const { return statusBarOverContent_; }
  void setStatusBarOverContent(bool value) { statusBarOverContent_ = value; }
  bool isPresentingTutorial() const { return isPresentingTutorial_; }
  const nlohmann::json& examplesArray() const { return examplesArray_; }
  const std::shared_ptr<ui::Button>& zubButton() const { return zubButton_; }
  const std::shared_ptr<ui::ImageView>& fakeMuteView() const { return fakeMuteView_; }
  const std::shared_ptr<ui::ImageView>& fakeSettingsView() const { return fakeSettingsView_; }
  const std::shared_ptr<ui::NavigationController>& childNavigationController() const {
    return childNavigationController_;
  }
  const std::shared_ptr<platform::Timer>& blinkTimer() const { return blinkTimer_; }
  // The panel's own category table (tutorial mode only) and its fade mask.
  const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<ui::GradientLayer>& maskLayer() const { return maskLayer_; }
  // Tutorial mode: dismisses the tutorial that the panel is a page of.
  void dismissTutorial();
  void viewWillAppear(bool animated) override;

  // Opening and closing (animated); closing removes the panel when it completes.
  void show() override;
  void hide();
  void handleIconTap();
  // Plays a blink (except on the first call) and schedules the next in 20 to 39 seconds.
  void handleBlink();
  // Slides the tutorial in over the panel, once; the panel closes when it is in.
  void presentTutorial();
  // Asks a chosen question: the panel closes, then the question goes to the host.
  void askQuestion(const std::string& question);

  // The mascot's tap and drag. A touch that begins off the mascot is ignored; a cancelled drag
  // ends like one that ends, and a cancelled touch that did not move does nothing (it is no tap).
  void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) override;

  // The category table.
  size_t numberOfRowsInSection(ui::TableView& tableView, size_t section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                           ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;

  void didShowViewController(ui::NavigationController& nav,
                             const std::shared_ptr<ui::ViewController>& controller,
                             bool animated) override;

 protected:
  void loadView() override;

 private:
  std::weak_ptr<ZubHelpViewController> weakSelf() {
    return std::static_pointer_cast<ZubHelpViewController>(shared_from_this());
  }
  void loadHelpView();
  void loadTutorialView();
  void makeTableMaskIfNeeded();
  void setFadingAlpha(double controls, double pictures);
  void endTouch();
  void openCategory(size_t index, bool animated);

  Host host_;
  bool isTutorial_ = false;
  bool statusBarOverContent_ = true;
  bool isPresentingTutorial_ = false;
  bool isOpen_ = false;
  ui::Point touchStartPoint_;
  bool tracking_ = false;
  bool isDrag_ = false;
  double delta_ = 0;
  nlohmann::json examplesArray_ = nlohmann::json::array();
  std::shared_ptr<platform::Timer> blinkTimer_;
  std::shared_ptr<ui::Button> zubButton_;
  std::shared_ptr<ui::ImageView> fakeMuteView_;
  std::shared_ptr<ui::ImageView> fakeSettingsView_;
  std::shared_ptr<ui::NavigationController> childNavigationController_;
  std::shared_ptr<ui::ViewController> tutorial_;
  std::shared_ptr<ui::TableView> tableView_;
  std::shared_ptr<ui::GradientLayer> maskLayer_;
};
