/*
 * Lays a clear view with the category table and the ribbon button over the panel, and turns
 * touches on the ribbon into either presentTutorial or a slide back to rest. The table gets the
 * help panel as data source and delegate while the view loads, so setHelpViewController has to
 * come first. ribbonDragged leaves its latest step in isDrag_ and delta_, and the touch-up
 * handlers read these to decide. The table's mask is made by whichever of loadView and
 * viewWillAppear gets there first.
 */
#include "app/help/ZubHelpCategoryViewController.h"

#include "app/ZubColors.h"
#include "app/help/ZubHelpViewController.h"
#include "ui/Button.h"
#include "ui/Font.h"
#include "ui/GradientLayer.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/Touch.h"

namespace {

// Screens taller than this get the roomier layout.
constexpr double kTallScreen = 480;
constexpr double kRowHeight = 36;
constexpr double kRibbonWidth = 164;
constexpr double kRibbonHeight = 44;

// A missing picture gives null, which goes to the button as it is.
std::shared_ptr<ui::Image> ribbonImage(const char* name) {
  auto image = ui::Image::named(name);
  return image ? image->resizable({0, 124, 0, 3}) : nullptr;
}

}  // namespace

double ZubHelpCategoryViewController::ribbonRest() {
  // A view 320 wide gives 320 - 128 = 192. Before the view is loaded the width counts as 0 and the
  // result is -128, which is no usable position.
  return (isViewLoaded() ? view()->bounds().width() : 0) - kRibbonRestInset;
}

void ZubHelpCategoryViewController::loadView() {
  auto nav = navigationController();
  ui::Rect frame = nav ? nav->view()->bounds() : ui::Rect(0, 0, 320, 443);
  double W = frame.width();
  double H = frame.height();
  // The height that counts is that of the panel's parent, not of this stack. The layout stays tall
  // when the panel, its parent or the parent's view is not there yet; a height of exactly 480 is
  // not tall.
  bool tall = true;
  if (auto help = helpViewController();
      help && help->parentViewController() && help->parentViewController()->isViewLoaded()) {
    tall = help->parentViewController()->view()->bounds().height() > kTallScreen;
  }
  auto root = std::make_shared<ui::View>(ui::Rect(0, 0, W, H));
  root->setBackgroundColor(ui::Color::clear());
  root->setOpaque(false);
  setView(root);
  setTitle("Help");

  // In a stack of 320 by 443 the table is 270 wide and 380 high, or 393 high on a short screen,
  // which leaves the strip below it for the ribbon.
  tableView_ = std::make_shared<ui::TableView>(ui::Rect(25, 0, W - 50, H - (tall ? 63 : 50)),
                                               ui::TableViewStyle::Plain);
  tableView_->setRowHeight(kRowHeight);
  tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  tableView_->setBackgroundColor(ui::Color::clear());
  tableView_->setOpaque(false);
  if (auto help = helpViewController()) {
    tableView_->setDataSource(help);
    tableView_->setTableDelegate(help);
  }
  root->addSubview(tableView_);

  ribbonButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
  ribbonButton_->setBackgroundImage(ribbonImage("tutorial-ribbon"), ui::ControlStateNormal);
  ribbonButton_->setBackgroundImage(ribbonImage("tutorial-ribbon-highlight"),
                                    ui::ControlStateHighlighted);
  ribbonButton_->setTitle(kRibbonTitle, ui::ControlStateNormal);
  ribbonButton_->setTitleFont(ui::Font::fontWithName("HelveticaNeue-Light", 15));
  ribbonButton_->setTitleColor(ui::Color(ZubColors::zubLightGreyColor()), ui::ControlStateNormal);
  ribbonButton_->setContentEdgeInsets({0, 16, 0, 62});
  ribbonButton_->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Right);
  // This x has to agree with ribbonRest. At width 320 the ribbon spans 192 to 356, so 36 points
  // lie beyond the right edge, exactly the kRibbonPull that a drag can bring into view.
  ribbonButton_->setFrame(
      ui::Rect(W - kRibbonRestInset, H - (tall ? 51 : 43), kRibbonWidth, kRibbonHeight));
  // The button belongs to this controller and keeps these functions, so a strong pointer in them
  // would keep both alive for good.
  std::weak_ptr<ZubHelpCategoryViewController> weak =
      std::static_pointer_cast<ZubHelpCategoryViewController>(shared_from_this());
  ribbonButton_->addTarget(
      [weak](ui::Control&, const ui::Event* event) {
        if (auto self = weak.lock()) self->ribbonDragged(event);
      },
      ui::ControlEventTouchDragInside);
  ribbonButton_->addTarget(
      [weak](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->ribbonTouchUpInside();
      },
      ui::ControlEventTouchUpInside);
  ribbonButton_->addTarget(
      [weak](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->ribbonTouchUpOutside();
      },
      ui::ControlEventTouchUpOutside);
  root->addSubview(ribbonButton_);
  // The stack may already be on screen when this list loads, so the mask is made here too.
  makeMaskIfNeeded();
}

void ZubHelpCategoryViewController::viewWillAppear(bool animated) {
  if (auto nav = navigationController()) nav->setNavigationBarHidden(true, animated);
  ui::ViewController::viewWillAppear(animated);
  makeMaskIfNeeded();
}

void ZubHelpCategoryViewController::makeMaskIfNeeded() {
  // The mask takes its size from the table, so nothing happens until the table exists.
  if (!maskLayer_ && tableView_) {
    maskLayer_ = std::make_shared<ui::GradientLayer>();
    maskLayer_->setColors({ui::Color::white(1, 1), ui::Color::white(1, 0)});
    // The mask is opaque down to 99% of the height and clear at the end: on a table 380 high the
    // last 3.8 points fade out.
    maskLayer_->setLocations({0.99, 1.0});
    maskLayer_->setBounds(ui::Rect(ui::Point(), tableView_->frame().size));
    // With the anchor in the corner, the position below names the mask's top left point instead of
    // its centre.
    maskLayer_->setAnchorPoint({0, 0});
    // The mask lies in the table's scrolling coordinates, so it starts at the current offset to
    // cover the visible part.
    maskLayer_->setPosition(ui::Point{0, tableView_->contentOffset().y});
    tableView_->setMaskLayer(maskLayer_);
  }
}

void ZubHelpCategoryViewController::viewWillDisappear(bool animated) {
  if (auto nav = navigationController()) nav->setNavigationBarHidden(false, animated);
  ui::ViewController::viewWillDisappear(animated);
}

void ZubHelpCategoryViewController::ribbonDragged(const ui::Event* event) {
  // Set before the checks, so the touch counts as a drag even if the event holds no touch for the
  // ribbon.
  isDrag_ = true;
  if (!event || !ribbonButton_) return;
  auto touches = event->touchesForView(ribbonButton_.get());
  if (touches.empty()) return;
  const auto& touch = touches.front();
  // This is the latest step only, not the whole distance; on release its sign tells which way the
  // finger was last going.
  delta_ = touch->locationInView(ribbonButton_.get()).x -
           touch->previousLocationInView(ribbonButton_.get()).x;
  double rest = ribbonRest();
  ui::Rect frame = ribbonButton_->frame();
  double x = frame.x() + delta_;
  // With rest at 192, an x of 200 is held at 192, anything from 156 to 192 follows the finger, and
  // 150 asks for the tutorial while the ribbon stays where it was.
  if (x > rest) {
    frame.origin.x = rest;
    ribbonButton_->setFrame(frame);
  } else if (x < rest - kRibbonPull) {
    if (auto help = helpViewController()) help->presentTutorial();
  } else {
    frame.origin.x = x;
    ribbonButton_->setFrame(frame);
  }
}

void ZubHelpCategoryViewController::ribbonTouchUpInside() {
  auto help = helpViewController();
  // The drag has already brought the tutorial in, so the release has nothing left to decide.
  if (help && help->isPresentingTutorial()) return;
  // A plain tap, or a drag whose last step went left, opens the tutorial however short the pull
  // was: a step of -3 opens it, a step of 0 or 2 sends the ribbon back.
  if (isDrag_ && delta_ >= 0) {
    returnRibbon();
  } else if (help) {
    help->presentTutorial();
    // Without a tutorial to slide in, the ribbon goes home.
    if (!help->isPresentingTutorial()) returnRibbon();
  }
  // Cleared so that the next plain tap is not judged by this drag.
  delta_ = 0;
  isDrag_ = false;
}

void ZubHelpCategoryViewController::ribbonTouchUpOutside() {
  auto help = helpViewController();
  if (help && help->isPresentingTutorial()) return;
  // A release outside the ribbon counts as giving up, whatever the direction of the last step.
  returnRibbon();
  delta_ = 0;
  isDrag_ = false;
}

void ZubHelpCategoryViewController::returnRibbon() {
  if (!ribbonButton_) return;
  std::weak_ptr<ui::Button> weak = ribbonButton_;
  // The target is worked out before the animation, so the function needs only the button, which
  // may be gone by then.
  double rest = ribbonRest();
  ui::View::animateWithDuration(kRibbonReturn, [weak, rest] {
    auto ribbon = weak.lock();
    if (!ribbon) return;
    ui::Rect frame = ribbon->frame();
    frame.origin.x = rest;
    ribbon->setFrame(frame);
  });
}
