/*
 * Builds the tutorial's pages side by side in one scroll view, with buttons and dots fixed above
 * it, and turns scrolling, taps and ribbon pulls into page changes or an exit. loadView creates
 * the views and starts the blink timer; viewDidLoad then picks the opening page and stores the
 * flags. Reported scrolls pass through trackPage, which updates the dots, maxPage_ and the overlay
 * from the content offset, so stepping code only has to set that offset. Ribbon handlers share
 * isDrag_ and delta_ from touch down to touch up. dismiss and showHelp both record metrics before
 * they animate.
 */
#include "app/tutorial/ZubTutorialViewController.h"

#include <cmath>
#include <random>
#include <utility>

#include "app/ZubColors.h"
#include "app/main/ZubMascotAnimations.h"
#include "app/metrics/ZubMetricsManager.h"
#include "app/service/ZubWhatsNewCache.h"
#include "app/tutorial/ZubTutorialChrome.h"
#include "app/tutorial/ZubTutorialPageBuilder.h"
#include "app/tutorial/ZubTutorialScrollView.h"
#include "platform/Preferences.h"
#include "platform/WeakCall.h"
#include "ui/Button.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/TextView.h"
#include "ui/Touch.h"

namespace {

constexpr double kDotSide = 10;
// Measured from one dot's left edge to the next, so dots 10 points wide leave gaps of 6.
constexpr double kDotSpacing = 16;
// The mascot waves this long after the tutorial comes on screen.
constexpr double kWelcomeAnimationDelays[] = {1.0, 1.3, 2.4};

std::shared_ptr<ui::Image> image(const char* name) { return ui::Image::named(name); }

}  // namespace

std::shared_ptr<ui::NavigationController>
ZubTutorialViewController::tutorialNavigationControllerWithWhatsNew(bool showWhatsNew, Host host,
                                                                    bool hideWhatsNew) {
  // The main view is fetched before host is moved into the tutorial, because the moved-from Host
  // may have no callbacks left.
  auto mainView = host.mainView ? host.mainView() : nullptr;
  auto tutorial = create(std::move(host));
  // Both flags must be set before the view loads: loadView builds pages and dots by them, and
  // viewDidLoad picks the opening page.
  tutorial->setShowWhatsNew(showWhatsNew);
  tutorial->setHideWhatsNew(hideWhatsNew);
  auto nav = std::make_shared<ui::NavigationController>();
  nav->setNavigationBarHidden(true, false);
  nav->setViewControllers({tutorial}, false);
  nav->view()->setFrame(mainView ? mainView->bounds() : ui::Rect(0, 0, 320, 568));
  nav->view()->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
  return nav;
}

// The tutorial has to be owned by a shared_ptr, since weakSelf() and the scroll delegate both come
// from shared_from_this().
std::shared_ptr<ZubTutorialViewController> ZubTutorialViewController::create(Host host) {
  return std::make_shared<ZubTutorialViewController>(Private{}, std::move(host));
}

// Supplies the preferences, the what's-new text and the random source when the host leaves them
// empty, because later code uses these three without a test. The other callbacks may stay empty
// and are tested where they are used.
ZubTutorialViewController::ZubTutorialViewController(Private, Host host) : host_(std::move(host)) {
  if (!host_.preferences) host_.preferences = platform::Preferences::standard();
  if (!host_.whatsNewText) host_.whatsNewText = [] { return ZubWhatsNewCache::whatsNewText(); };
  if (!host_.random) {
    host_.random = [] {
      // Static, so the engine is seeded once and shared by the tutorials that use this default.
      static std::mt19937 engine{std::random_device{}()};
      return static_cast<uint32_t>(engine());
    };
  }
}

// Stops the blink timer and cancels the delayed waves. Their callbacks reach the tutorial through
// weak references, so one that still ran would do nothing.
ZubTutorialViewController::~ZubTutorialViewController() {
  if (blinkTimer_) blinkTimer_->invalidate();
  for (const auto& pending : pendingAnimations_) {
    if (pending) pending->cancel();
  }
}

std::optional<double> ZubTutorialViewController::horizontalOffsetForPage(unsigned page) const {
  return paging_.horizontalOffsetForPage(page, pageWidth());
}

// Before the scroll view exists the width comes from the main view, or is 320 without one.
// Afterwards the scroll view's own frame counts, so offsets follow its present width.
double ZubTutorialViewController::pageWidth() const {
  if (scrollView_) return scrollView_->frame().width();
  auto main = host_.mainView ? host_.mainView() : nullptr;
  return main ? main->bounds().width() : 320;
}

// Dots are looked up by page constant, not by position among the pages in use; a constant past the
// array gives null.
std::shared_ptr<ui::ImageView> ZubTutorialViewController::pageDot(unsigned page) const {
  return page < dots_.size() ? dots_[page] : nullptr;
}

// ---- Building ----

void ZubTutorialViewController::loadView() {
  auto main = host_.mainView ? host_.mainView() : nullptr;
  ui::Rect bounds = main ? main->bounds() : ui::Rect(0, 0, 320, 568);
  double W = bounds.width();
  double H = bounds.height();
  // Set first because the sizes below, and later each scroll target, depend on it. With an offset
  // of 20, a main view of 320 by 568 gives a root and a content height of 548.
  contentYOffset_ = host_.statusBarOverContent ? kStatusBarHeight : 0;
  double c = contentYOffset_;

  auto root = std::make_shared<ui::View>(ui::Rect(bounds.x(), bounds.y(), W, H - c));
  root->setBackgroundColor(ui::Color(ZubColors::zubNearBlackColor()));
  setView(root);

  scrollView_ = std::make_shared<ZubTutorialScrollView>(root->bounds());
  // The delegate interface is a separate base class, so the pointer from shared_from_this() is
  // cast down to the tutorial before it is converted to the delegate.
  scrollView_->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(
      std::static_pointer_cast<ZubTutorialViewController>(shared_from_this())));
  scrollView_->setBackgroundColor(ui::Color(ZubColors::zubNearBlackColor()));
  scrollView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
  // Five pages of 320 points make the content 1600 wide.
  scrollView_->setContentSize(ui::Size{W * static_cast<double>(pageCount()), H - c});
  // The pages start below the status bar and never move up or down.
  scrollView_->setContentInset({c, 0, 0, 0});
  scrollView_->setPagingEnabled(true);
  scrollView_->setBounces(false);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  // Ribbons need their touch down at once, as it resets the gesture state before any drag is
  // reported.
  scrollView_->setDelaysContentTouches(false);
  root->addSubview(scrollView_);

  ZubTutorialPageBuilder builder(scrollView_, ui::Size{W, H}, c);
  // A page that has no offset falls back to 0. W equals pageWidth() here, because the scroll view
  // was just given the root's bounds.
  auto offset = [&](unsigned page) { return paging_.horizontalOffsetForPage(page, W).value_or(0); };
  if (!hideWhatsNew()) {
    whatsNewTextView_ = builder.addWhatsNew(offset(ZubTutorialPageWhatsNew), host_.whatsNewText());
  }
  auto welcome = builder.addWelcome(offset(ZubTutorialPageWelcome), hideWhatsNew());
  welcomeCloseButton_ = welcome.closeButton;
  usingButton_ = welcome.usingButton;
  whatsNewButton_ = welcome.whatsNewButton;
  helpButton_ = welcome.helpButton;
  bigZubImageView_ = welcome.bigZubImageView;
  welcomeCloseButton_->addTarget(
      platform::weakCallback(weakSelf(), [](ZubTutorialViewController& self, ui::Control&,
                                            const ui::Event*) { self.dismiss(); }),
      ui::ControlEventTouchUpInside);
  for (const auto& ribbon : {usingButton_, whatsNewButton_, helpButton_}) wireRibbon(ribbon);
  // No timer exists yet, so this first call only schedules a blink and plays none.
  handleBlink();
  examples_ = builder.addNaturalLanguage(offset(ZubTutorialPageNaturalLanguage));
  builder.addAudio(offset(ZubTutorialPageAudio));
  auto thanks = builder.addThanks(offset(ZubTutorialPageThanks));
  tutorialButton_ = thanks.tutorialButton;
  thanksFirstNote_ = thanks.firstNote;
  thanksSecondNote_ = thanks.secondNote;
  wireRibbon(tutorialButton_);

  // Added last, so the buttons and dots lie above the scroll view.
  makeOverlay(W, H);
}

// Connects one ribbon to the four gesture handlers; a null ribbon is passed over. The handlers
// capture the tutorial weakly because it owns the buttons, and a strong capture would close an
// ownership cycle. The casts hold because these targets are only ever added to a ui::Button.
void ZubTutorialViewController::wireRibbon(const std::shared_ptr<ui::Button>& ribbon) {
  if (!ribbon) return;
  auto weak = weakSelf();
  ribbon->addTarget(
      [weak](ui::Control& control, const ui::Event*) {
        if (auto self = weak.lock()) self->ribbonTouchDown(static_cast<ui::Button&>(control));
      },
      ui::ControlEventTouchDown);
  ribbon->addTarget(
      [weak](ui::Control& control, const ui::Event* event) {
        if (auto self = weak.lock()) self->ribbonDragged(static_cast<ui::Button&>(control), event);
      },
      ui::ControlEventTouchDragInside);
  ribbon->addTarget(
      [weak](ui::Control& control, const ui::Event*) {
        if (auto self = weak.lock()) self->ribbonTouchUpInside(static_cast<ui::Button&>(control));
      },
      ui::ControlEventTouchUpInside);
  ribbon->addTarget(
      [weak](ui::Control& control, const ui::Event*) {
        if (auto self = weak.lock()) self->ribbonTouchUpOutside(static_cast<ui::Button&>(control));
      },
      ui::ControlEventTouchUpOutside);
}

// Needs the root view already set, since the controls are added to view() and not to the scroll
// view; that is what keeps them in place while the pages move.
void ZubTutorialViewController::makeOverlay(double W, double H) {
  auto weak = weakSelf();
  closeButton_ = ZubTutorialChrome::makeCloseButton(W, H, [weak] {
    if (auto self = weak.lock()) self->dismiss();
  });
  view()->addSubview(closeButton_);

  nextButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
  nextButton_->setTitle("Continue", ui::ControlStateNormal);
  nextButton_->setTitleFont(ui::Font::fontWithName("HelveticaNeue-Light", 21));
  nextButton_->setTitleColor(ui::Color(ZubColors::zubMidGreyColor()), ui::ControlStateNormal);
  nextButton_->setTitleColor(ui::Color(ZubColors::zubHighlightColor()),
                             ui::ControlStateHighlighted);
  nextButton_->titleLabel()->setTextAlignment(ui::TextAlignment::Right);
  // The right inset ends the title at 102 of the button's 130 points, leaving room for the
  // chevron.
  nextButton_->setTitleEdgeInsets({0, 0, 2, 28});
  nextButton_->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Right);
  nextButton_->setFrame(ui::Rect(W - 130, H - 44, 130, 44));
  // The chevron sits right of the title, 9 points from the edge, and lights with the button.
  auto chevronImage = image("bottom-chevron");
  ui::Size chevronSize = chevronImage ? chevronImage->size() : ui::Size{14, 22};
  auto chevron = std::make_shared<ui::ImageView>(chevronImage, image("bottom-chevron-highlight"));
  // With the fallback size of 14 by 22 the chevron starts at x = 130 - 9 - 14 = 107 and y = (44 -
  // 1 - 22) / 2 = 10.5, which is 5 points after the title.
  chevron->setFrame(ui::Rect(130 - 9 - chevronSize.width, (44 - 1 - chevronSize.height) / 2,
                             chevronSize.width, chevronSize.height));
  // Touches on the chevron must reach the button beneath it.
  chevron->setUserInteractionEnabled(false);
  nextButton_->addSubview(chevron);
  std::weak_ptr<ui::ImageView> weakChevron = chevron;
  // Makes a handler that switches the chevron on or off. The image view does not follow the
  // button's highlight by itself, so the touch events below drive it.
  auto light = [weakChevron](bool on) {
    return [weakChevron, on](ui::Control&, const ui::Event*) {
      if (auto c = weakChevron.lock()) c->setHighlighted(on);
    };
  };
  // Drag enter is included so the chevron lights again when a finger slides back onto the button.
  nextButton_->addTarget(light(true), ui::ControlEventTouchDown | ui::ControlEventTouchDragEnter);
  nextButton_->addTarget(light(false),
                         ui::ControlEventTouchDragExit | ui::ControlEventTouchUpInside |
                             ui::ControlEventTouchUpOutside | ui::ControlEventTouchCancel);
  nextButton_->addTarget(
      [weak](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->next();
      },
      ui::ControlEventTouchUpInside);
  view()->addSubview(nextButton_);

  // Dots 16 points apart; the what's-new dot first when that page is there.
  double first = hideWhatsNew() ? 0 : kDotSpacing;
  // The width runs from the first dot's left edge to the last one's right edge: 4 * 16 + 10 = 74
  // for five dots, 3 * 16 + 10 = 58 for four.
  double width = hideWhatsNew() ? 58 : 74;
  // Placed relative to the close button, which must therefore exist by now. On a 320 point screen
  // five dots start at x = 160 - 37 = 123.
  pagerView_ = std::make_shared<ui::View>(
      ui::Rect(W / 2 - width / 2, closeButton_->frame().y() - 20, width, kDotSide));
  pagerView_->setUserInteractionEnabled(false);
  pagerView_->setBackgroundColor(ui::Color::clear());
  pagerView_->setOpaque(false);
  struct DotLook {
    unsigned page;
    const char* normal;
    const char* selected;
    double x;
  };
  // With the what's-new dot the lefts are 0, 16, 32, 48 and 64; without it the remaining four
  // start at 0.
  const DotLook looks[] = {
      {ZubTutorialPageWhatsNew, "page-new", "page-new-selected", 0},
      {ZubTutorialPageWelcome, "page-home", "page-home-selected", first},
      {ZubTutorialPageNaturalLanguage, "page-general", "page-general-selected", first + 16},
      {ZubTutorialPageAudio, "page-general", "page-general-selected", first + 32},
      {ZubTutorialPageThanks, "page-general", "page-general-selected", first + 48},
  };
  for (const DotLook& look : looks) {
    if (look.page == ZubTutorialPageWhatsNew && hideWhatsNew()) continue;
    auto dot = std::make_shared<ui::ImageView>(image(look.normal), image(look.selected));
    dot->setFrame(ui::Rect(look.x, 0, kDotSide, kDotSide));
    pagerView_->addSubview(dot);
    // Stored under the page constant, so the what's-new slot stays null when that page is left out
    // and trackPage skips it.
    dots_[look.page] = dot;
  }
  view()->addSubview(pagerView_);
}

// ---- Starting ----

void ZubTutorialViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  // Escape leaves as the close buttons do.
  view()->addKeyCommand(ui::KeyChord{ui::Key::Escape}, [weak = weakSelf()] {
    auto self = weak.lock();
    if (!self) return false;
    self->dismiss();
    return true;
  });
  double c = contentYOffset_;
  // A request for the what's-new page is ignored when the page is left out, and the tutorial opens
  // on the welcome page.
  if (showWhatsNew_ && !hideWhatsNew()) {
    scrollView_->setContentOffset(
        ui::Point{horizontalOffsetForPage(ZubTutorialPageWhatsNew).value_or(0), -c}, false);
    // Lit directly instead of relying on a scroll report, which may not come if the offset did not
    // change.
    dots_[ZubTutorialPageWhatsNew]->setHighlighted(true);
    maxPage_ = 0;
    if (auto metrics = ZubMetricsManager::sharedInstance()) {
      if (auto event = metrics->metricEventForClass(kClassName)) {
        event->addCounterWithName("WhatsNew", 1);
        metrics->recordMetricEvent(*event);
      }
    }
  } else {
    scrollView_->setContentOffset(
        ui::Point{horizontalOffsetForPage(ZubTutorialPageWelcome).value_or(0), -c}, false);
    // The welcome page may already be at offset 0, which reports no scroll.
    if (hideWhatsNew()) trackPage();
    // Assigned after the offset is set, because a reported scroll or the trackPage call above may
    // already have written maxPage_.
    maxPage_ = 1;
    // Timing starts only if an earlier tutorial left the shown flag behind, so the flag has to be
    // read before it is set below.
    if (host_.preferences->boolForKey(kTutorialShownKey)) {
      if (auto metrics = ZubMetricsManager::sharedInstance())
        metrics->startTimingViewController(this, kClassName);
    }
  }
  host_.preferences->setBool(true, kTutorialShownKey);
  host_.preferences->setBool(false, kWhatsNewShowAtLaunchKey);
  host_.preferences->synchronize();
}

void ZubTutorialViewController::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  // The stack reports the appearance as it is made and again when it comes on screen.
  if (appeared_) return;
  appeared_ = true;
  if (host_.setIsShowingTutorial) host_.setIsShowingTutorial(true);
  for (double delay : kWelcomeAnimationDelays) {
    // The handles are kept so the destructor can cancel waves that are still waiting.
    pendingAnimations_.push_back(platform::RunLoop::main().postAfter(
        delay, platform::weakCall(weakSelf(), [](ZubTutorialViewController& self) {
          if (self.bigZubImageView_)
            ZubMascotAnimations::setZubTutorialAnimation(self.bigZubImageView_);
        })));
  }
}

// ---- Page tracking ----

void ZubTutorialViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  if (&scrollView != scrollView_.get()) return;
  trackPage();
}

// Brings the dots, maxPage_ and the overlay into line with the current offset. It can run while
// the views are still being built, hence the null checks on the scroll view, the dots and the
// overlay controls.
void ZubTutorialViewController::trackPage() {
  if (!scrollView_) return;
  size_t page = ZubTutorialPaging::pageAtOffset(scrollView_->contentOffset().x, pageWidth());
  for (unsigned id = ZubTutorialPageWhatsNew; id <= ZubTutorialPageThanks; ++id) {
    if (dots_[id]) dots_[id]->setHighlighted(paging_.isDotHighlighted(id, page));
  }
  // maxPage_ follows the page shown, backwards as well as forwards; an index outside the page
  // range leaves it as it was.
  if (page < pageCount()) maxPage_ = static_cast<int>(page);
  if (!closeButton_ || !nextButton_ || !pagerView_) return;
  // The controls' present state is passed in so that the change is chosen against what is already
  // showing.
  fadeOverlay(paging_.overlayChange(page, closeButton_->isHidden(), nextButton_->alpha(),
                                    nextButton_->isHidden()));
}

// Fades all three overlay controls or just the Continue button. Views are held weakly, so a
// running animation does not keep them alive after the tutorial has gone.
void ZubTutorialViewController::fadeOverlay(ZubTutorialPaging::OverlayChange change) {
  using Change = ZubTutorialPaging::OverlayChange;
  const unsigned options = ui::AnimationOptionBeginFromCurrentState;
  std::vector<std::weak_ptr<ui::View>> views;
  switch (change) {
    case Change::None:
      return;
    case Change::ShowAll:
    case Change::HideAll:
      views = {closeButton_, nextButton_, pagerView_};
      break;
    case Change::HideNext:
    case Change::ShowNext:
      views = {nextButton_};
      break;
  }
  bool show = change == Change::ShowAll || change == Change::ShowNext;
  // A hidden view would not show its fade, so views are unhidden before the alpha animation
  // starts; when fading out they are hidden only once it has ended.
  if (show) {
    for (const auto& weak : views) {
      if (auto v = weak.lock()) v->setHidden(false);
    }
  }
  ui::View::animateWithDuration(
      kFadeDuration, 0, options,
      [views, show] {
        for (const auto& weak : views) {
          if (auto v = weak.lock()) v->setAlpha(show ? 1 : 0);
        }
      },
      [views, show](bool) {
        if (show) return;
        for (const auto& weak : views) {
          // A later fade in may have taken over.
          if (auto v = weak.lock(); v && v->alpha() == 0) v->setHidden(true);
        }
      });
}

// ---- Stepping ----

void ZubTutorialViewController::scrollToPage(unsigned page) {
  std::optional<double> x = horizontalOffsetForPage(page);
  if (!x || !scrollView_) return;
  scrollView_->setContentOffset(ui::Point{*x, -contentYOffset_}, true);
}

void ZubTutorialViewController::scrollToWhatsNew() { scrollToPage(ZubTutorialPageWhatsNew); }
void ZubTutorialViewController::scrollToWelcome() { scrollToPage(ZubTutorialPageWelcome); }
void ZubTutorialViewController::scrollToUsingZub() { scrollToPage(ZubTutorialPageNaturalLanguage); }

// The target is worked out from the current offset; when there is none, the pages stay where they
// are.
void ZubTutorialViewController::next() {
  if (!scrollView_) return;
  std::optional<double> x = paging_.nextOffset(scrollView_->contentOffset().x, pageWidth());
  if (x) scrollView_->setContentOffset(ui::Point{*x, -contentYOffset_}, true);
}

void ZubTutorialViewController::previous() {
  if (!scrollView_) return;
  std::optional<double> x = paging_.previousOffset(scrollView_->contentOffset().x, pageWidth());
  if (x) scrollView_->setContentOffset(ui::Point{*x, -contentYOffset_}, true);
}

// ---- Ribbons ----

double ZubTutorialViewController::thanksRibbonRest() const {
  return horizontalOffsetForPage(ZubTutorialPageThanks).value_or(0) + pageWidth() - 128;
}

// At rest the welcome ribbon starts kRibbonOverhang to the left of its page, which is the distance
// it can be pulled right before help opens.
double ZubTutorialViewController::welcomeRibbonRest() const {
  return horizontalOffsetForPage(ZubTutorialPageWelcome).value_or(0) -
         ZubTutorialPageBuilder::kRibbonOverhang;
}

// Clears what the last gesture left, so a touch with no drag counts as a tap and the thanks ribbon
// may open help again.
void ZubTutorialViewController::ribbonTouchDown(ui::Button&) {
  isDrag_ = false;
  helpOpenedThisGesture_ = false;
}

void ZubTutorialViewController::moveRibbon(ui::Button& ribbon, double x) {
  ui::Rect frame = ribbon.frame();
  frame.origin.x = x;
  ribbon.setFrame(frame);
}

// The two help ribbons move under the finger between their rest position and a threshold that
// opens help; the other ribbons scroll the pages instead.
void ZubTutorialViewController::ribbonDragged(ui::Button& ribbon, const ui::Event* event) {
  isDrag_ = true;
  if (!event) return;
  auto touches = event->touchesForView(&ribbon);
  if (touches.empty()) return;
  const auto& touch = touches.front();
  // Positive when the finger moves left. A move from 50 to 44 gives 6, so a ribbon at 1472 would
  // go to 1466.
  delta_ = touch->previousLocationInView(&ribbon).x - touch->locationInView(&ribbon).x;
  double x = ribbon.frame().x() - delta_;
  if (&ribbon == tutorialButton_.get()) {
    double rest = thanksRibbonRest();
    // The thanks ribbon cannot go right of its rest, and opens help once pulled left by more than
    // the overhang.
    if (x > rest) {
      moveRibbon(ribbon, rest);
    } else if (x < rest - ZubTutorialPageBuilder::kRibbonOverhang) {
      showHelp(&ribbon);
    } else {
      moveRibbon(ribbon, x);
    }
  } else if (&ribbon == helpButton_.get()) {
    // The mirror image: the welcome ribbon cannot go left of its rest, and opens help once its
    // left edge passes the page's left edge.
    double rest = welcomeRibbonRest();
    if (x > horizontalOffsetForPage(ZubTutorialPageWelcome).value_or(0)) {
      showHelp(&ribbon);
    } else if (x < rest) {
      moveRibbon(ribbon, rest);
    } else {
      moveRibbon(ribbon, x);
    }
  } else if (scrollView_) {
    // Moving the offset by delta_ without animation keeps the page under the finger; 6 points to
    // the left add 6 to the offset.
    ui::Point offset = scrollView_->contentOffset();
    scrollView_->setContentOffset(ui::Point{offset.x + delta_, offset.y}, false);
  }
}

// After a drag the ribbon or the pages are settled; without one the touch is a tap and the
// ribbon's own action runs.
void ZubTutorialViewController::ribbonTouchUpInside(ui::Button& ribbon) {
  bool exit = &ribbon == tutorialButton_.get() || &ribbon == helpButton_.get();
  if (isDrag_) {
    if (exit) {
      // The direction of the last step decides, not the distance: left for the thanks ribbon,
      // right for the welcome one. A last step of 0 sends the ribbon back.
      bool pulled = &ribbon == tutorialButton_.get() ? delta_ > 0 : delta_ < 0;
      if (pulled) {
        showHelp(&ribbon);
      } else {
        returnRibbon(ribbon);
      }
    } else {
      snapPages();
    }
  } else if (&ribbon == usingButton_.get()) {
    scrollToUsingZub();
  } else if (&ribbon == whatsNewButton_.get()) {
    scrollToWhatsNew();
  } else if (exit) {
    showHelp(&ribbon);
  }
  isDrag_ = false;
}

// Letting go outside never opens help; the ribbon slides back or the pages settle.
void ZubTutorialViewController::ribbonTouchUpOutside(ui::Button& ribbon) {
  if (&ribbon == tutorialButton_.get() || &ribbon == helpButton_.get()) {
    returnRibbon(ribbon);
  } else {
    snapPages();
  }
  isDrag_ = false;
}

// Accepts only the two help ribbons; any button other than the thanks ribbon is sent to the
// welcome ribbon's rest.
void ZubTutorialViewController::returnRibbon(ui::Button& ribbon) {
  double rest = &ribbon == tutorialButton_.get() ? thanksRibbonRest() : welcomeRibbonRest();
  std::weak_ptr<ui::View> weak = ribbon.shared_from_this();
  ui::View::animateWithDuration(kLeaveDuration, [weak, rest] {
    auto view = weak.lock();
    if (!view) return;
    ui::Rect frame = view->frame();
    frame.origin.x = rest;
    view->setFrame(frame);
  });
}

// A ribbon drag sets the offset directly and can stop between two pages, so the nearest resting
// offset is asked for and scrolled to.
void ZubTutorialViewController::snapPages() {
  if (!scrollView_) return;
  double x = paging_.snappedOffset(scrollView_->contentOffset().x, pageWidth());
  scrollView_->setContentOffset(ui::Point{x, -contentYOffset_}, true);
}

// ---- Leaving ----

void ZubTutorialViewController::recordDismissal(const std::string& maxPage) {
  auto metrics = ZubMetricsManager::sharedInstance();
  if (!metrics) return;
  metrics->stopTimingViewController(this);
  if (auto event = metrics->metricEventForClass(kClassName)) {
    event->addCounterWithName("TutorialDismissed", 1);
    event->addStringWithName("maxPage", maxPage);
    metrics->recordMetricEvent(*event);
  }
}

// Recording, telling the host and stopping the blinks happen at once, even without a navigation
// controller; only the fade and the removal need one.
void ZubTutorialViewController::dismiss() {
  recordDismissal(std::to_string(maxPage_));
  if (host_.setIsShowingTutorial) host_.setIsShowingTutorial(false);
  if (blinkTimer_) blinkTimer_->invalidate();
  auto nav = navigationController();
  if (!nav) return;
  std::weak_ptr<ui::NavigationController> weakNav = nav;
  ui::View::animateWithDuration(
      kLeaveDuration,
      [weakNav] {
        if (auto n = weakNav.lock()) n->view()->setAlpha(0);
      },
      [weakNav](bool) {
        auto n = weakNav.lock();
        if (!n) return;
        // The view is removed only after the fade, because removing it earlier would cut the
        // animation short.
        n->view()->removeFromSuperview();
        n->removeFromParentViewController();
      });
}

// A null sender is treated like the welcome ribbon and leads to the help panel.
void ZubTutorialViewController::showHelp(ui::Button* sender) {
  bool fromThanks = sender != nullptr && sender == tutorialButton_.get();
  // One pull of the thanks ribbon keeps reporting steps past the threshold: help opens once.
  if (fromThanks && helpOpenedThisGesture_) return;
  recordDismissal(fromThanks ? "categories" : "help");
  auto nav = navigationController();
  if (fromThanks) {
    helpOpenedThisGesture_ = true;
    auto categories =
        host_.makeHelpCategories ? host_.makeHelpCategories(host_.statusBarOverContent) : nullptr;
    // The tutorial stays on the stack beneath the categories, so its blink timer is left running.
    if (nav && categories) nav->pushViewController(categories, true);
    return;
  }
  // Switching off the ribbon's interaction doubles as a mark that the slide has begun: a later
  // call stops here and cannot open the panel twice.
  if (!helpButton_ || !helpButton_->isUserInteractionEnabled() || !nav) return;
  helpButton_->setUserInteractionEnabled(false);
  if (blinkTimer_) blinkTimer_->invalidate();
  std::weak_ptr<ui::NavigationController> weakNav = nav;
  ui::View::animateWithDuration(
      kLeaveDuration,
      [weakNav] {
        auto n = weakNav.lock();
        if (!n) return;
        ui::Rect frame = n->view()->frame();
        // Slides out to the right by a full width, for example from x = 0 to 320.
        frame.origin.x += frame.width();
        n->view()->setFrame(frame);
      },
      [weakNav, open = host_.openHelpPanel](bool) {
        auto n = weakNav.lock();
        if (!n) return;
        if (open) open();
        n->view()->removeFromSuperview();
        n->removeFromParentViewController();
      });
}

// ---- The mascot ----

void ZubTutorialViewController::handleBlink() {
  if (blinkTimer_ && bigZubImageView_)
    ZubMascotAnimations::setZubTutorialAnimation(bigZubImageView_);
  // Invalidating the old timer first keeps a direct call from leaving two chains of blinks
  // running.
  if (blinkTimer_) blinkTimer_->invalidate();
  double interval = ZubMascotAnimations::blinkIntervalForRandom(host_.random());
  blinkTimer_ = platform::RunLoop::main().scheduleTimer(
      interval, false,
      [weak = weakSelf()](platform::Timer&) {
        if (auto self = weak.lock()) self->handleBlink();
      },
      kBlinkTolerance);
}
