/*
 * Switches a navigation bar between two pictures and carries drags on its title view to the help
 * panel. A switch draws the picture at the bar's full size, cuts the shadow from its bottom edge
 * and fades both in. A touch that begins on the title view of the conversation bar has the main
 * screen prepare the panel, and the later phases of the touch are passed on to that panel.
 */
#include "app/main/ZubNavigationBar.h"

#include "app/interfaces/ZubMainScreen.h"
#include "ui/BarButtonItem.h"
#include "ui/Control.h"
#include "ui/Image.h"
#include "ui/ImageContext.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace {

constexpr const char* kConversationBarImage = "top-bar-conversation";
constexpr const char* kTopBarImage = "top-bar";
constexpr double kDefaultScale = 2;

ui::Color barTint() {
  constexpr float kGrey = 0.95f;
  return ui::Color::rgba(kGrey, kGrey, kGrey, 1);
}

ui::TitleTextAttributes titleAttributes() {
  ui::TitleTextAttributes attributes;
  attributes.font = ui::Font::boldSystemFont(0);
  attributes.textColor = ui::Color::black();
  attributes.textShadowColor = ui::Color::white();
  attributes.textShadowOffset = ui::Size{0, 1};
  return attributes;
}

}  // namespace

ZubNavigationBar::ZubNavigationBar(const ui::Rect& frame) : ui::NavigationBar(frame) {
  applyColors();
  // These defaults belong to the class, not to this bar; each new bar sets the same values again.
  ui::NavigationBar::appearance<ZubNavigationBar>().setTitleTextAttributes(titleAttributes());
  ui::BarButtonItem::appearanceWhenContainedIn<ZubNavigationBar>().setTitleTextAttributes(
      titleAttributes(), ui::ControlStateNormal);
}

void ZubNavigationBar::applyColors() {
  setBarTintColor(barTint());
  setTintColor(ui::Color::black());
}

void ZubNavigationBar::clearTintFill() {
  // The background's first subview is the tint fill; with a picture set it must not show.
  const auto& background = backgroundView();
  if (!background || background->subviews().empty()) return;
  background->subviews().front()->setBackgroundColor(ui::Color::clear());
}

// The colours are set again on every call, but a repeated value stops there and draws no pictures.
// With no picture, or a bar without size, both images stay null and the switch sets null.
void ZubNavigationBar::setIsConversationBar(bool isConversationBar, bool animated) {
  applyColors();
  if (isConversationBar == isConversationBar_) return;
  isConversationBar_ = isConversationBar;

  auto picture = ui::Image::named(isConversationBar ? kConversationBarImage : kTopBarImage);
  double scale = window() ? window()->scale() : kDefaultScale;
  double width = bounds().width();
  double height = bounds().height() + kShadowHeight + kStatusBarHeight;
  std::shared_ptr<ui::Image> background;
  std::shared_ptr<ui::Image> shadow;
  if (picture && width > 0 && height > 0) {
    // Only the bottom kBottomCap of the picture keeps its height; the rest stretches to fill the
    // bar.
    auto resizable = picture->resizable({0, 0, kBottomCap, 0});
    ui::ImageContext backgroundContext({width, height}, /*opaque=*/false, scale);
    resizable->drawInRect(backgroundContext.cairo(), ui::Rect(0, 0, width, height));
    background = backgroundContext.takeImage();
    ui::ImageContext shadowContext({width, kShadowHeight}, /*opaque=*/false, scale);
    // Drawing the whole background shifted up leaves just its bottom strip inside the small
    // context. With a height of 67 and a shadow of 3, it is drawn at y = -64, so rows 64 to 67
    // become the shadow.
    background->drawInRect(shadowContext.cairo(),
                           ui::Rect(0, kShadowHeight - height, width, height));
    shadow = shadowContext.takeImage();
  }

  clearTintFill();
  std::weak_ptr<ui::View> weak = weak_from_this();
  // The animation block uses the local images by reference, so it must run before this call
  // returns. The completion can come later and therefore holds the bar weakly.
  ui::View::animateWithDuration(
      animated ? kSwitchDuration : 0,
      [&] {
        setBackgroundImage(background);
        setShadowImage(shadow);
      },
      [weak](bool) {
        if (auto bar = std::static_pointer_cast<ZubNavigationBar>(weak.lock())) {
          bar->clearTintFill();
        }
      });
}

std::shared_ptr<ZubMainScreen> ZubNavigationBar::mainScreen() const {
  return mainScreenSource_ ? mainScreenSource_() : nullptr;
}

void ZubNavigationBar::touchesBegan(const ui::TouchSet& touches, const ui::Event* event) {
  ui::NavigationBar::touchesBegan(touches, event);
  if (!isConversationBar_ || touches.empty()) return;
  auto item = topItem();
  const auto& titleView = item ? item->titleView() : nullptr;
  if (!titleView || !titleView->window()) return;
  // Only the first touch is tested, in the title view's own coordinates; a touch elsewhere on the
  // bar starts no drag.
  ui::Point point = touches.front()->locationInView(titleView.get());
  if (!titleView->pointInside(point, event)) return;
  isDragging_ = true;
  auto main = mainScreen();
  if (!main) return;
  // This must come before the panel is fetched, since it can put a new panel in place, and that
  // one has to receive the start of the touch.
  main->handleIconTouchDown();
  if (auto help = main->helpViewController()) help->touchesBegan(touches, event);
}

void ZubNavigationBar::touchesMoved(const ui::TouchSet& touches, const ui::Event* event) {
  ui::NavigationBar::touchesMoved(touches, event);
  // Moves count only after a touch that began on the title view.
  if (!isConversationBar_ || !isDragging_) return;
  auto main = mainScreen();
  auto help = main ? main->helpViewController() : nullptr;
  if (help) help->touchesMoved(touches, event);
}

void ZubNavigationBar::touchesEnded(const ui::TouchSet& touches, const ui::Event* event) {
  ui::NavigationBar::touchesEnded(touches, event);
  if (isConversationBar_) {
    auto main = mainScreen();
    auto help = main ? main->helpViewController() : nullptr;
    if (help) help->touchesEnded(touches, event);
  }
  // Reset whichever picture the bar shows, so a drag does not outlive a switch made in the middle
  // of it.
  isDragging_ = false;
}

// Unlike the other phases, this asks only whether a drag is under way, so the panel hears of the
// cancellation even if the bar has switched pictures since the touch began.
void ZubNavigationBar::touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) {
  ui::NavigationBar::touchesCancelled(touches, event);
  // The panel ends a cancelled drag as it ends one that ends, so it is not left half pulled.
  if (isDragging_) {
    auto main = mainScreen();
    auto help = main ? main->helpViewController() : nullptr;
    if (help) help->touchesCancelled(touches, event);
  }
  isDragging_ = false;
}
