/*
 * Builds a panel of example questions that hangs above the main screen, or, with isTutorial_ set,
 * lays the same categories out as a page of the tutorial. loadView fetches the categories into
 * examplesArray_, which the table methods then read, and picks one of the two layouts. Taps and
 * drags on the mascot end in show or hide, which slide the view and flip isOpen_. A chosen
 * question comes back through askQuestion, which starts the closing and passes the text to the
 * host. The mode must therefore be set before the view loads.
 */
#include "app/help/ZubHelpViewController.h"

#include <cmath>
#include <random>
#include <utility>

#include "app/ZubColors.h"
#include "app/help/ZubHelpCategoryViewController.h"
#include "app/help/ZubHelpNavigationBar.h"
#include "app/help/ZubHelpPanelDrag.h"
#include "app/help/ZubHelpQuestionsViewController.h"
#include "app/interfaces/ZubTutorialScreen.h"
#include "app/main/ZubMascotAnimations.h"
#include "app/main/ZubTextField.h"
#include "app/metrics/ZubMetricsManager.h"
#include "app/service/ZubHelpQuestionsCache.h"
#include "app/tutorial/ZubTutorialChrome.h"
#include "platform/Json.h"
#include "platform/Preferences.h"
#include "platform/RunLoop.h"
#include "ui/Accessibility.h"
#include "ui/Button.h"
#include "ui/Font.h"
#include "ui/GradientLayer.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"
#include "ui/Touch.h"

namespace {

// The lowest 266 points of the background picture keep their height, while the part above them
// stretches to fill the panel.
constexpr double kBackgroundBottomCap = 266;
constexpr double kMascotSide = 40;
constexpr double kNavigationTop = 20;
// Taken off the panel's height, not measured from its bottom: with H = 568 the navigation view is
// 443 high and, starting at 20, ends at 463, which is 105 above the bottom edge.
constexpr double kNavigationBottomGap = 125;
// Where the main bar shows its speaker and options pictures, measured from the panel's bottom,
// so that the closed panel's look-alikes lie exactly over them.
constexpr double kMuteX = 8;
// Distance from the panel's bottom to the picture's top edge: with H = 568 the speaker starts at y
// = 517.
constexpr double kMuteBottomOffset = 51;
constexpr double kOptionsX = 279;
constexpr double kOptionsBottomOffset = 52;

// The remembered category is forgotten once per run, at the first panel.
void forgetSavedCategoryOncePerRun(platform::Preferences& preferences) {
  // Static, so the flag is shared by all panels: a second panel in the same run finds it set and
  // keeps the category that the first one stored.
  static bool done = false;
  if (done) return;
  done = true;
  ZubHelpViewController::clearSavedCategory(preferences);
}

// Returns an empty string both when the member is absent and when it is not a string, so malformed
// categories give blank titles instead of a thrown type error.
std::string stringMember(const nlohmann::json& object, const char* key) {
  const nlohmann::json* value = platform::Json::member(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

// The private Private tag lets make_shared reach the public constructor while keeping other code
// from calling it. The panel has to be owned by a shared_ptr, because weakSelf relies on
// shared_from_this.
std::shared_ptr<ZubHelpViewController> ZubHelpViewController::create(Host host) {
  return std::make_shared<ZubHelpViewController>(Private{}, std::move(host));
}

// Fills in the host's preferences and random source when they are empty, so later code calls both
// without checking. The other host functions may stay empty and are tested where they are used.
ZubHelpViewController::ZubHelpViewController(Private, Host host) : host_(std::move(host)) {
  if (!host_.preferences) host_.preferences = platform::Preferences::standard();
  if (!host_.random) {
    host_.random = [] {
      // One engine, seeded at first use, serves all panels that were given no random source of
      // their own.
      static std::mt19937 engine{std::random_device{}()};
      return static_cast<uint32_t>(engine());
    };
  }
  // Runs after the default preferences are in place, since it dereferences them, and before the
  // view loads, so loadHelpView cannot reopen a category stored by an earlier run.
  forgetSavedCategoryOncePerRun(*host_.preferences);
}

// The timer's callback holds the panel weakly and would do nothing after this point; invalidating
// the timer also spares the pointless firing.
ZubHelpViewController::~ZubHelpViewController() {
  if (blinkTimer_) blinkTimer_->invalidate();
}

void ZubHelpViewController::clearSavedCategory(platform::Preferences& preferences) {
  preferences.removeObjectForKey(kLastCategoryKey);
  preferences.synchronize();
}

// Tests for the key first, so that a missing value is not mistaken for an index. The stored number
// is then checked against the present list: with count = 5, a stored 4 is returned, while 5 or -1
// gives nullopt and the panel starts at the category list.
std::optional<size_t> ZubHelpViewController::savedCategory(const platform::Preferences& preferences,
                                                           size_t count) {
  if (!preferences.objectForKey(kLastCategoryKey)) return std::nullopt;
  int64_t index = preferences.integerForKey(kLastCategoryKey);
  if (index < 0 || static_cast<uint64_t>(index) >= count) return std::nullopt;
  return static_cast<size_t>(index);
}

// ---- Layout ----

void ZubHelpViewController::loadView() {
  nlohmann::json categories = host_.categories ? host_.categories() : nlohmann::json::array();
  // Anything but an array becomes an empty one, so size() is a number of categories and indexing
  // by row is valid throughout the class.
  examplesArray_ = categories.is_array() ? std::move(categories) : nlohmann::json::array();
  if (host_.resignQueryField) host_.resignQueryField();
  if (isTutorial_) {
    loadTutorialView();
  } else {
    loadHelpView();
  }
  // Escape closes the panel as a tap on its mascot does (in the tutorial, the tutorial).
  view()->addKeyCommand(ui::KeyChord{ui::Key::Escape}, [weak = weakSelf()] {
    auto self = weak.lock();
    if (!self) return false;
    if (self->isTutorial_) {
      self->dismissTutorial();
      return true;
    }
    // Reports the key as unused while the panel is closed; otherwise Escape would run hide, which
    // also takes the closed panel off the screen.
    if (!self->isOpen_) return false;
    self->hide();
    return true;
  });
}

// Lays out the tutorial page downwards from `top`, the room left for the status bar. Heights
// subtract `top` again, so the lower edges do not move: the page picture ends at H - 49 with or
// without the status bar offset.
void ZubHelpViewController::loadTutorialView() {
  auto main = host_.mainView ? host_.mainView() : nullptr;
  ui::Rect bounds = main ? main->bounds() : ui::Rect(0, 0, 320, 568);
  double W = bounds.width();
  double H = bounds.height();
  double top = statusBarOverContent_ ? ZubTutorialChrome::kStatusBarHeight : 0;
  auto root = std::make_shared<ui::View>(bounds);
  root->setBackgroundColor(ui::Color(ZubColors::zubNearBlackColor()));
  setView(root);

  auto pageImage = ui::Image::named("tutorial-page");
  // The top 47 and bottom 8 points keep their shape, and only the middle stretches to the page's
  // height.
  if (pageImage) pageImage = pageImage->resizable({47, 0, 8, 0});
  auto page = std::make_shared<ui::ImageView>(pageImage);
  page->setFrame(ui::Rect(5, top, W - 10, H - 49 - top));
  root->addSubview(page);

  auto bubbleImage = ui::Image::named("help-bubble");
  // Without the picture the bubble has no size, and neither has the title label, which takes over
  // the bubble's frame.
  ui::Size bubbleSize = bubbleImage ? bubbleImage->size() : ui::Size{0, 0};
  auto bubble = std::make_shared<ui::ImageView>(bubbleImage);
  bubble->setFrame(ui::Rect((W - bubbleSize.width) / 2, top + kTutorialBubbleTop, bubbleSize.width,
                            bubbleSize.height));
  root->addSubview(bubble);
  // The bubble carries the page's title.
  auto title = std::make_shared<ui::Label>(bubble->frame());
  title->setText(kCategoriesTitle);
  title->setFont(ui::Font::fontWithName("HelveticaNeue", 18));
  title->setTextColor(ui::Color(ZubColors::zubBlackColor()));
  title->setBackgroundColor(ui::Color::clear());
  title->setOpaque(false);
  title->setTextAlignment(ui::TextAlignment::Center);
  root->addSubview(title);
  setTitle(kCategoriesTitle);

  // A height of exactly 480 counts as short. The table's lower edge is then H - 81 = 399, against
  // H - 72 = 496 on a screen 568 high, and an empty 12-point header sets the first row lower.
  bool tall = H > kTallScreen;
  tableView_ = std::make_shared<ui::TableView>(
      ui::Rect(25, top + kTutorialTableTop, W - 50, H - top - (tall ? 169 : 178)),
      ui::TableViewStyle::Plain);
  tableView_->setRowHeight(kTutorialRowHeight);
  tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  tableView_->setBackgroundColor(ui::Color(ZubColors::zubLightGreyColor()));
  auto self = std::static_pointer_cast<ZubHelpViewController>(shared_from_this());
  tableView_->setDataSource(self);
  tableView_->setTableDelegate(self);
  if (!tall) {
    tableView_->setTableHeaderView(
        std::make_shared<ui::View>(ui::Rect(0, 0, W - 50, kShortScreenHeader)));
  }
  root->addSubview(tableView_);

  root->addSubview(ZubTutorialChrome::makeCloseButton(W, H, [weak = weakSelf()] {
    if (auto self = weak.lock()) self->dismissTutorial();
  }));
  // Must follow the creation of the table, whose frame gives the mask its size.
  makeTableMaskIfNeeded();
}

// Finds the tutorial as the first controller of the navigation stack this page sits in. Without a
// stack, or when its first controller is not a ZubTutorialScreen, nothing happens.
void ZubHelpViewController::dismissTutorial() {
  auto nav = navigationController();
  if (!nav || nav->viewControllers().empty()) return;
  if (auto tutorial =
          std::dynamic_pointer_cast<ZubTutorialScreen>(nav->viewControllers().front())) {
    tutorial->dismiss();
  }
}

void ZubHelpViewController::viewWillAppear(bool animated) {
  ZubHelpPanel::viewWillAppear(animated);
  makeTableMaskIfNeeded();
}

// Does nothing once a mask exists or while there is no table, so both loadTutorialView and
// viewWillAppear can call it. Outside the tutorial tableView_ stays null and no mask is made here.
void ZubHelpViewController::makeTableMaskIfNeeded() {
  if (maskLayer_ || !tableView_) return;
  maskLayer_ = ui::GradientLayer::verticalEdgeFade(tableView_->frame().size, 0.01);
  // The mask moves with the table's content, so it is placed at the scroll offset to lie over the
  // visible part; scrollViewDidScroll keeps it there.
  maskLayer_->setPosition(ui::Point{0, tableView_->contentOffset().y});
  tableView_->setMaskLayer(maskLayer_);
}

// Builds the sliding panel at its closed position and at the full size of the main view. Opening
// then only changes the top edge, and nothing inside has to be laid out again.
void ZubHelpViewController::loadHelpView() {
  auto main = host_.mainView ? host_.mainView() : nullptr;
  ui::Size size = main ? main->bounds().size : ui::Size{320, 568};
  double W = size.width;
  double H = size.height;
  auto panel = std::make_shared<ui::View>(ui::Rect(0, ZubHelpPanelDrag::closedTop(H), W, H));
  panel->setBackgroundColor(ui::Color::clear());
  panel->setOpaque(false);
  setView(panel);

  auto backgroundImage = ui::Image::named("help-background");
  if (backgroundImage)
    backgroundImage = backgroundImage->resizable({0, 0, kBackgroundBottomCap, 0});
  auto background = std::make_shared<ui::ImageView>(backgroundImage);
  background->setFrame(panel->bounds());
  panel->addSubview(background);

  zubButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
  zubButton_->setImage(ui::Image::named("icon_zub"), ui::ControlStateNormal);
  // Centres the mascot and rounds up to whole points: W = 320 gives x = 140, and W = 375 gives
  // 167.5, rounded to 168. touchesBegan uses this frame as the area where a tap or drag may start.
  zubButton_->setFrame(ui::Rect(std::ceil(static_cast<float>(W / 2 - kMascotSide / 2)),
                                std::ceil(static_cast<float>(H - 49)), kMascotSide, kMascotSide));
  zubButton_->addTarget(
      [weak = weakSelf()](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->handleIconTap();
      },
      ui::ControlEventTouchUpInside);
  // Touches on the mascot reach the panel's own tap and drag handling.
  zubButton_->setUserInteractionEnabled(false);
  zubButton_->setAccessibilityLabel("Help");
  panel->addSubview(zubButton_);
  // No timer exists yet, so this call plays no animation and only schedules the first blink.
  handleBlink();

  fakeSettingsView_ = std::make_shared<ui::ImageView>(ui::Image::named("back_options"));
  fakeSettingsView_->setFrame(
      ui::Rect(ui::Point{kOptionsX, H - kOptionsBottomOffset}, fakeSettingsView_->frame().size));
  panel->addSubview(fakeSettingsView_);

  // Read once, while the view loads, to make the look-alike match the main bar's speaker.
  bool muted = host_.preferences->boolForKey("vocalizeDisabled");
  fakeMuteView_ =
      std::make_shared<ui::ImageView>(ui::Image::named(muted ? "speaker-off" : "speaker-on"));
  fakeMuteView_->setFrame(
      ui::Rect(ui::Point{kMuteX, H - kMuteBottomOffset}, fakeMuteView_->frame().size));
  fakeMuteView_->setHidden(ui::Accessibility::isScreenReaderRunning());
  panel->addSubview(fakeMuteView_);

  childNavigationController_ = std::make_shared<ui::NavigationController>(
      ui::NavigationController::navigationBarClass<ZubHelpNavigationBar>());
  addChildViewController(childNavigationController_);
  childNavigationController_->view()->setFrame(
      ui::Rect(0, kNavigationTop, W, H - kNavigationBottomGap));
  childNavigationController_->navigationBar()->setTintColor(ui::Color::black());
  childNavigationController_->setNavigationBarHidden(true, false);
  childNavigationController_->setDelegate(
      std::static_pointer_cast<ui::NavigationControllerDelegate>(
          std::static_pointer_cast<ZubHelpViewController>(shared_from_this())));

  auto categories = std::make_shared<ZubHelpCategoryViewController>();
  categories->setHelpViewController(weakSelf().lock());
  std::vector<std::shared_ptr<ui::ViewController>> stack{categories};
  // The index has been checked against examplesArray_, so the lookup below is in range.
  std::optional<size_t> saved = savedCategory(*host_.preferences, examplesArray_.size());
  // The remembered list is put on top of the category list, not in its place, so going back still
  // leads to the categories. No tutorial settings are passed on, because this layout is used only
  // outside the tutorial.
  if (saved) {
    auto questions = std::make_shared<ZubHelpQuestionsViewController>(examplesArray_[*saved]);
    questions->setOnChoose([weak = weakSelf()](const std::string& question) {
      if (auto self = weak.lock()) self->askQuestion(question);
    });
    stack.push_back(questions);
  }
  childNavigationController_->setViewControllers(stack, false);
  // The bar starts out visible only above a restored question list; the category list is shown
  // without it.
  childNavigationController_->setNavigationBarHidden(!saved, false);
  panel->addSubview(childNavigationController_->view());
}

// ---- Opening and closing ----

void ZubHelpViewController::setFadingAlpha(double controls, double pictures) {
  // Sets the alphas at once, without animation, so they follow the finger during a drag. show and
  // hide animate the same views from whatever values the drag left.
  if (host_.fadingControls) {
    for (const auto& v : host_.fadingControls()) v->setAlpha(controls);
  }
  if (fakeMuteView_) fakeMuteView_->setAlpha(pictures);
  if (fakeSettingsView_) fakeSettingsView_->setAlpha(pictures);
}

void ZubHelpViewController::show() {
  // Three animations run together: the slide and the main screen's controls take 0.3 seconds, the
  // look-alike pictures 0.15. Each begins from the current state, so a half-pulled panel goes on
  // from where it is. The blocks use the look-alike pictures unchecked, so this needs the views
  // made by loadHelpView.
  auto panel = view();
  ui::Rect frame = panel->frame();
  auto weak = weakSelf();
  ui::View::animateWithDuration(
      kOpenDuration, 0, ui::AnimationOptionCurveEaseOut | ui::AnimationOptionBeginFromCurrentState,
      [weak, frame] {
        if (auto self = weak.lock()) {
          self->view()->setFrame(ui::Rect(frame.x(), 0, frame.width(), frame.height()));
        }
      });
  ui::View::animateWithDuration(
      kOpenDuration, 0, ui::AnimationOptionCurveLinear | ui::AnimationOptionBeginFromCurrentState,
      [weak] {
        auto self = weak.lock();
        if (!self || !self->host_.fadingControls) return;
        for (const auto& v : self->host_.fadingControls()) v->setAlpha(0);
      });
  ui::View::animateWithDuration(
      kPicturesDuration, 0,
      ui::AnimationOptionCurveLinear | ui::AnimationOptionBeginFromCurrentState, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->fakeMuteView_->setAlpha(0);
        self->fakeSettingsView_->setAlpha(0);
      });
  // Set as the animation starts, not when it ends, so a tap during the slide already counts as a
  // tap on an open panel and closes it.
  isOpen_ = true;
  // Open, the panel covers the screen: what lies under it is not read.
  panel->setAccessibilityViewIsModal(true);
  if (auto metrics = ZubMetricsManager::sharedInstance())
    metrics->startTimingViewController(this, kClassName);
}

void ZubHelpViewController::hide() {
  // Reverses show, then detaches the panel once the slide is over.
  auto panel = view();
  ui::Rect frame = panel->frame();
  auto weak = weakSelf();
  ui::View::animateWithDuration(
      kOpenDuration, 0, ui::AnimationOptionCurveEaseOut | ui::AnimationOptionBeginFromCurrentState,
      [weak, frame] {
        if (auto self = weak.lock()) {
          self->view()->setFrame(ui::Rect(frame.x(), ZubHelpPanelDrag::closedTop(frame.height()),
                                          frame.width(), frame.height()));
        }
      },
      [weak](bool) {
        // This strong reference keeps the panel alive to the end of the block, even if the
        // superview or parent held the last other one.
        auto self = weak.lock();
        if (!self) return;
        if (self->blinkTimer_) self->blinkTimer_->invalidate();
        self->view()->removeFromSuperview();
        self->removeFromParentViewController();
      });
  ui::View::animateWithDuration(
      kOpenDuration, 0, ui::AnimationOptionCurveLinear | ui::AnimationOptionBeginFromCurrentState,
      [weak] {
        auto self = weak.lock();
        if (!self || !self->host_.fadingControls) return;
        for (const auto& v : self->host_.fadingControls()) v->setAlpha(1);
      });
  // Waits 0.15 seconds and then fades for 0.15, so the pictures return in the second half of the
  // slide and are fully visible as it ends at 0.3.
  ui::View::animateWithDuration(
      kPicturesDuration, kPicturesDuration,
      ui::AnimationOptionCurveLinear | ui::AnimationOptionBeginFromCurrentState, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->fakeMuteView_->setAlpha(1);
        self->fakeSettingsView_->setAlpha(1);
      });
  // Ends the timing begun in show, which was started for the same controller.
  if (auto metrics = ZubMetricsManager::sharedInstance()) metrics->stopTimingViewController(this);
  isOpen_ = false;
  panel->setAccessibilityViewIsModal(false);
}

void ZubHelpViewController::handleIconTap() {
  if (isOpen_) {
    hide();
  } else {
    show();
  }
}

// ---- Tap and drag ----

void ZubHelpViewController::touchesBegan(const ui::TouchSet& touches, const ui::Event*) {
  // Only a touch that starts inside the mascot's frame sets tracking_, and the later touch methods
  // depend on it. The point is taken in the panel's own coordinates, the same ones the button's
  // frame uses.
  if (touches.empty() || !zubButton_) return;
  ui::Point p = touches.front()->locationInView(view().get());
  if (!zubButton_->frame().contains(p)) return;
  touchStartPoint_ = p;
  tracking_ = true;
}

void ZubHelpViewController::touchesMoved(const ui::TouchSet& touches, const ui::Event*) {
  if (!tracking_ || touches.empty()) return;
  const auto& touch = touches.front();
  auto panel = view();
  // Measured in the main screen's view: the panel itself moves with the touch.
  auto main = panel->superview();
  double y = touch->locationInView(main.get()).y;
  double previous = touch->previousLocationInView(main.get()).y;
  // A single move event, however small, turns the touch into a drag, so its end is no longer
  // treated as a tap.
  isDrag_ = true;
  // Holds just the latest step, not the whole distance, because touchesEnded decides by the
  // direction of the last movement.
  delta_ = y - previous;
  ui::Rect frame = panel->frame();
  double top = ZubHelpPanelDrag::movedTop(frame.y(), delta_, frame.height());
  // Both fades are worked out from the new top edge, so they depend on where the panel is and not
  // on how fast it was pulled.
  setFadingAlpha(ZubHelpPanelDrag::controlsAlpha(top, frame.height()),
                 ZubHelpPanelDrag::picturesAlpha(top, frame.height()));
  frame.origin.y = top;
  panel->setFrame(frame);
}

void ZubHelpViewController::touchesEnded(const ui::TouchSet&, const ui::Event*) {
  if (!tracking_) return;
  if (isDrag_) {
    // y grows downwards, so a positive last step opens the panel. After a pull of 200 points down
    // and a final step of 3 up, delta_ is -3 and the panel closes; a last step of 0 closes it as
    // well.
    if (delta_ > 0) {
      show();
    } else {
      hide();
    }
  } else {
    handleIconTap();
  }
  // Comes last, since the choice above still needs delta_ and isDrag_.
  endTouch();
}

void ZubHelpViewController::touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) {
  // A drag under way settles as one that ends, so the panel is not left half pulled; a touch that
  // never moved was no tap.
  if (isDrag_) {
    // isDrag_ is set only while tracking_ is, so the guard in touchesEnded lets this call through.
    touchesEnded(touches, event);
  } else {
    endTouch();
  }
}

void ZubHelpViewController::endTouch() {
  delta_ = 0;
  touchStartPoint_ = ui::Point();
  tracking_ = false;
  isDrag_ = false;
}

// ---- Blinking ----

void ZubHelpViewController::handleBlink() {
  // blinkTimer_ is null only before the first call, which is how that call is told apart and skips
  // the animation.
  if (blinkTimer_ && zubButton_)
    ZubMascotAnimations::setZubTimePassingAnimation(zubButton_->imageView());
  // Stops a pending timer before making another, so an extra call to this method restarts the wait
  // instead of leaving two chains of blinks running.
  if (blinkTimer_) blinkTimer_->invalidate();
  double interval = ZubMascotAnimations::blinkIntervalForRandom(host_.random());
  // The timer fires once and its callback calls this method again, so a new random interval is
  // drawn for each blink.
  blinkTimer_ = platform::RunLoop::main().scheduleTimer(
      interval, false,
      [weak = weakSelf()](platform::Timer&) {
        if (auto self = weak.lock()) self->handleBlink();
      },
      kBlinkTolerance);
}

// ---- The tutorial ----

void ZubHelpViewController::presentTutorial() {
  // The flag is never cleared, so a panel presents the tutorial at most once. It is set only after
  // a tutorial and a parent have been found, which lets a failed attempt be repeated.
  if (isPresentingTutorial_) return;
  auto tutorial = host_.makeTutorial ? host_.makeTutorial() : nullptr;
  auto parent = parentViewController();
  if (!tutorial || !parent) return;
  isPresentingTutorial_ = true;
  tutorial_ = tutorial;
  // The tutorial is added to the panel's parent, not to the panel, so it stays on screen when hide
  // removes the panel.
  parent->addChildViewController(tutorial);
  ui::Rect frame = view()->frame();
  // Starts one full width to the right, at x = 320 on a 320-point screen, and the animation brings
  // it to 0.
  tutorial->view()->setFrame(ui::Rect(frame.width(), frame.y(), frame.width(), frame.height()));
  parent->view()->addSubview(tutorial->view());
  auto weak = weakSelf();
  ui::View::animateWithDuration(
      kOpenDuration,
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        ui::Rect f = self->tutorial_->view()->frame();
        f.origin.x = 0;
        self->tutorial_->view()->setFrame(f);
        const auto& stack = self->childNavigationController_->viewControllers();
        // With the category list alone on the stack, its ribbon travels left by the same width and
        // in the same animation, so it moves along with the incoming tutorial.
        if (stack.size() == 1) {
          if (auto list = std::dynamic_pointer_cast<ZubHelpCategoryViewController>(stack[0])) {
            ui::Rect r = list->ribbonButton()->frame();
            r.origin.x -= self->view()->frame().width();
            list->ribbonButton()->setFrame(r);
          }
        }
      },
      [weak](bool) {
        if (auto self = weak.lock()) self->hide();
      });
}

// ---- Questions ----

void ZubHelpViewController::askQuestion(const std::string& question) {
  // Closing is started first and is animated, so the host receives the question while the panel is
  // still sliding away. An empty question closes the panel but is not asked.
  if (isTutorial_) {
    dismissTutorial();
  } else {
    hide();
  }
  if (!question.empty() && host_.askQuestion) host_.askQuestion(question);
}

// ---- The category table ----

size_t ZubHelpViewController::numberOfRowsInSection(ui::TableView&, size_t) {
  return examplesArray_.size();
}

std::shared_ptr<ui::TableViewCell> ZubHelpViewController::cellForRowAtIndexPath(
    ui::TableView& tableView, ui::IndexPath indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
  // Looks that are the same for all rows are set once, when a cell is made; the title is set on
  // each call, because a reused cell still carries another row's text.
  if (!cell) {
    cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setBackgroundColor(isTutorial_ ? ui::Color(ZubColors::zubLightGreyColor())
                                         : ui::Color::clear());
    cell->setOpaque(isTutorial_);
    auto label = cell->textLabel();
    label->setTextColor(ui::Color(ZubColors::zubBlackColor()));
    label->setFont(ui::Font::fontWithName("HelveticaNeue-Light", 18));
    label->setBackgroundColor(ui::Color::clear());
    cell->setAccessoryView(std::make_shared<ui::ImageView>(ui::Image::named("chevron-minimal")));
  }
  std::string title;
  // A row past the end, or a category without a string title, gets an empty title, which also
  // wipes the old text from a reused cell.
  if (indexPath.row < examplesArray_.size())
    title = stringMember(examplesArray_[indexPath.row], "title");
  cell->textLabel()->setText(title);
  cell->setAccessibilityLabel(title);
  return cell;
}

void ZubHelpViewController::didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
  // openCategory indexes the array unchecked, so the range is tested here.
  if (indexPath.row >= examplesArray_.size()) return;
  openCategory(indexPath.row, true);
  // Only the help panel remembers the category; a choice made in the tutorial does not affect
  // where the next panel opens.
  if (!isTutorial_) {
    host_.preferences->setInteger(static_cast<int64_t>(indexPath.row), kLastCategoryKey);
    host_.preferences->synchronize();
  }
  if (auto metrics = ZubMetricsManager::sharedInstance()) {
    if (auto event = metrics->metricEventForClass(kClassName)) {
      event->addCounterWithName("TutorialCategorySelected", 1);
      event->addStringWithName("type", isTutorial_ ? "Tutorial" : "Help");
      event->addStringWithName("category", stringMember(examplesArray_[indexPath.row], "title"));
      metrics->recordMetricEvent(*event);
    }
  }
}

// Requires index < examplesArray_.size(). The tutorial settings are passed on before the push,
// since the question list needs them by the time its view loads.
void ZubHelpViewController::openCategory(size_t index, bool animated) {
  auto questions = std::make_shared<ZubHelpQuestionsViewController>(examplesArray_[index]);
  questions->setIsTutorial(isTutorial_);
  questions->setStatusBarOverContent(statusBarOverContent_);
  questions->setOnClose([weak = weakSelf()] {
    if (auto self = weak.lock()) self->dismissTutorial();
  });
  questions->setOnChoose([weak = weakSelf()](const std::string& question) {
    if (auto self = weak.lock()) self->askQuestion(question);
  });
  // In the tutorial the list is a page of the tutorial's own stack.
  auto nav = isTutorial_ ? navigationController() : childNavigationController_;
  // With no navigation stack to push onto, the new list is simply dropped.
  if (nav) nav->pushViewController(questions, animated);
}

void ZubHelpViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  // Serves two tables, told apart by address: the tutorial page's own, and the one in the category
  // list, whose mask belongs to that controller. In both cases the mask is moved to the new offset
  // so the fades stay at the visible edges.
  if (tableView_ && &scrollView == tableView_.get()) {
    if (maskLayer_) maskLayer_->setPosition(ui::Point{0, scrollView.contentOffset().y});
    scrollView.setNeedsDisplay();
    return;
  }
  if (!childNavigationController_) return;
  auto list = std::dynamic_pointer_cast<ZubHelpCategoryViewController>(
      childNavigationController_->topViewController());
  // Ignores scrolling from anything but the table of the category list now on top, and waits until
  // that list has a mask.
  if (!list || list->tableView().get() != &scrollView || !list->maskLayer()) return;
  list->maskLayer()->setPosition(ui::Point{0, scrollView.contentOffset().y});
  scrollView.setNeedsDisplay();
}

void ZubHelpViewController::didShowViewController(
    ui::NavigationController&, const std::shared_ptr<ui::ViewController>& controller, bool) {
  // Going back to the category list forgets the remembered category, so the next panel starts
  // there. Closing the panel with a question list on top does not come through here, and the
  // stored index remains for the next one.
  if (std::dynamic_pointer_cast<ZubHelpCategoryViewController>(controller)) {
    clearSavedCategory(*host_.preferences);
  }
}
