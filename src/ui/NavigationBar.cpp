/*
 * Draws a bar with a title and up to two side views, taken from the last entry of a stack of
 * navigation items. Setters and item listeners mostly just store a value and ask for layout; those
 * that affect the title or buttons also set itemsDirty_. layoutSubviews() then rebuilds the item
 * views if that flag is set and places them, so views made earlier are stale until layout has run.
 * A tap on the back button goes through goBack(), to the back handler if there is one, else to a
 * plain pop, which changes the stack and starts the same cycle again.
 */
#include "ui/NavigationBar.h"

#include <algorithm>
#include <cmath>

#include "ui/ImageContext.h"

namespace ui {
namespace {

const Color kDefaultBarTint = Color::white(0.97);
const Color kDefaultTint = Color::rgba(0, 0.48, 1);
const Color kDefaultShadow = Color::rgba(0, 0, 0, 0.3);
constexpr double kDefaultShadowHeight = 0.5;

// The back button's arrow: a chevron pointing left.
std::shared_ptr<Image> backArrowImage(const Color& color) {
  ImageContext context({12, 21}, false, 2);
  cairo_t* cr = context.cairo();
  color.setSource(cr);
  cairo_set_line_width(cr, 3);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // The points lie 1.5 in from the left, top and bottom, half the line width of 3, so the round
  // caps and joins touch those edges without being cut off: 19.5 + 1.5 = 21, the full height.
  cairo_move_to(cr, 10, 1.5);
  cairo_line_to(cr, 1.5, 10.5);
  cairo_line_to(cr, 10, 19.5);
  cairo_stroke(cr);
  return context.takeImage();
}

// The rounded plate of a bordered item's title: a hairline of `color` round a pale fill (`pressed`:
// a fill of `color`, for the highlighted state). Stretches between its rounded ends.
std::shared_ptr<Image> borderedPlateImage(const Color& color, bool pressed) {
  ImageContext context({13, NavigationBar::kBorderedButtonHeight}, false, 2);
  cairo_t* cr = context.cairo();
  const double radius = 5, w = 13, h = NavigationBar::kBorderedButtonHeight;
  cairo_new_sub_path(cr);
  // Four corner arcs, clockwise from the top right; cairo joins them with the straight sides. The
  // 0.5 inset centres the 1-wide outline half a point inside the edge, so that it isn't clipped.
  cairo_arc(cr, w - radius - 0.5, radius + 0.5, radius, -M_PI / 2, 0);
  cairo_arc(cr, w - radius - 0.5, h - radius - 0.5, radius, 0, M_PI / 2);
  cairo_arc(cr, radius + 0.5, h - radius - 0.5, radius, M_PI / 2, M_PI);
  cairo_arc(cr, radius + 0.5, radius + 0.5, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  if (pressed) {
    // The factors scale the colour's own alpha, so a translucent colour gives a fainter plate:
    // alpha 1 fills at 0.15, alpha 0.5 at 0.075.
    color.withAlpha(color.alpha() * 0.15).setSource(cr);
  } else {
    cairo_set_source_rgba(cr, 1, 1, 1, 0.55);
  }
  // The path is kept for the outline stroked over the fill.
  cairo_fill_preserve(cr);
  color.withAlpha(color.alpha() * 0.45).setSource(cr);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  // Caps of 6 hold the corners (5 + 0.5) and leave one column of the 13 to stretch: 6 + 1 + 6. The
  // height needs no stretching, as giveBorderIfBordered() makes the button exactly this high.
  return context.takeImage()->stretchable(6, 0);
}

}  // namespace

NavigationBar::NavigationBar(const Rect& frame) : View(frame) {
  setOpaque(false);
  setAutoresizingMask(FlexibleWidth | FlexibleBottomMargin);
  backgroundView_ = std::make_shared<View>(Rect(0, 0, frame.width(), frame.height()));
  backgroundView_->setUserInteractionEnabled(false);
  tintView_ = std::make_shared<View>(backgroundView_->bounds());
  tintView_->setBackgroundColor(kDefaultBarTint);
  shadowView_ = std::make_shared<ImageView>(Rect(0, frame.height(), frame.width(), 0));
  shadowView_->setContentMode(ContentMode::TopLeft);
  backgroundImageView_ = std::make_shared<ImageView>(backgroundView_->bounds());
  backgroundImageView_->setContentMode(ContentMode::TopLeft);
  backgroundImageView_->setClipsToBounds(true);
  // Order matters: the background image is added last and so covers the tint.
  backgroundView_->addSubview(tintView_);
  backgroundView_->addSubview(shadowView_);
  backgroundView_->addSubview(backgroundImageView_);
  addSubview(backgroundView_);
  // Only created here; rebuildItemViews() adds it when the top item has no title view of its own.
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setBackgroundColor(Color::clear());
  titleLabel_->setUserInteractionEnabled(false);
}

void NavigationBar::setBarTintColor(std::optional<Color> color) {
  barTintColor_ = std::move(color);
  tintView_->setBackgroundColor(barTintColor_.value_or(kDefaultBarTint));
}

// Unlike the bar tint, this colour is baked into the buttons and the arrow image, so they have to
// be made again.
void NavigationBar::setTintColor(std::optional<Color> color) {
  tintColor_ = std::move(color);
  itemsChanged();
}

Color NavigationBar::effectiveTintColor() const { return tintColor_.value_or(kDefaultTint); }

void NavigationBar::setTitleTextAttributes(const TitleTextAttributes& attributes) {
  titleAttributes_ = attributes;
  itemsChanged();
}

TitleTextAttributes NavigationBar::effectiveTitleTextAttributes() const {
  TitleTextAttributes out;
  // Each applying proxy overrides the ones before it, and the bar's own attributes, merged last,
  // override them all.
  Appearance<AppearanceProxy>::shared().forEachApplying(*this, [&](const AppearanceProxy& p) {
    if (p.titleAttributes) out = out.overriddenBy(*p.titleAttributes);
  });
  return out.overriddenBy(titleAttributes_);
}

void NavigationBar::setBackgroundImage(std::shared_ptr<Image> image) {
  backgroundImage_ = std::move(image);
  backgroundImageView_->setImage(backgroundImage_);
  setNeedsLayout();
}

void NavigationBar::setShadowImage(std::shared_ptr<Image> image) {
  // Only stored: layoutSubviews() hands it to the view, because the shadow's height depends on it.
  shadowImage_ = std::move(image);
  setNeedsLayout();
}

void NavigationBar::setBackgroundExtension(double points) {
  // Negative values count as 0. With 20, a bar 44 high gets a background 64 high starting at y =
  // -20, while the bar's own bounds and its items stay put.
  extension_ = std::max(0.0, points);
  setNeedsLayout();
}

// Items ---------------------------------------------------------------------------------------

std::shared_ptr<NavigationItem> NavigationBar::topItem() const {
  return items_.empty() ? nullptr : items_.back();
}

std::shared_ptr<NavigationItem> NavigationBar::backItem() const {
  // With items A, B, C the top is C and this is B; a single item has nothing to go back to.
  return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated) {
  (void)animated;
  items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
  // Old listeners go before new ones are set. An item in both lists would otherwise lose the
  // listener it had just been given.
  for (auto& old : items_) old->setChangeListener(nullptr);
  items_ = std::move(items);
  // Items may outlive the bar, so their listeners hold it weakly and do nothing once it is gone.
  std::weak_ptr<View> weak = weak_from_this();
  for (auto& item : items_) {
    item->setChangeListener([weak] {
      if (auto bar = std::static_pointer_cast<NavigationBar>(weak.lock())) bar->itemsChanged();
    });
  }
  itemsChanged();
}

void NavigationBar::pushNavigationItem(const std::shared_ptr<NavigationItem>& item, bool animated) {
  if (!item) return;
  auto next = items_;
  next.push_back(item);
  setItems(std::move(next), animated);
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItemAnimated(bool animated) {
  if (items_.empty()) return nullptr;
  auto popped = items_.back();
  auto next = items_;
  next.pop_back();
  // The popped item is still in the old list here, so setItems() also detaches its listener. The
  // last item can be popped too, leaving the bar empty.
  setItems(std::move(next), animated);
  return popped;
}

void NavigationBar::itemsChanged() {
  // Several changes before the next layout cost a single rebuild.
  itemsDirty_ = true;
  setNeedsLayout();
}

void NavigationBar::goBack() {
  if (backHandler_) {
    // The handler runs from a copy, so it may replace or clear backHandler_ while running. The bar
    // does not pop by itself in this case; changing the stack is left to the handler.
    auto handler = backHandler_;
    handler();
  } else {
    popNavigationItemAnimated(true);
  }
}

std::shared_ptr<View> NavigationBar::makeButton(const std::shared_ptr<BarButtonItem>& item) {
  // A custom view is used as it is, with its own size, and gets none of the styling or the tap
  // action below.
  if (item->customView()) return item->customView();
  auto button = Button::buttonWithType(ButtonType::Custom);
  auto normal = item->effectiveTitleTextAttributes(ControlStateNormal, *this);
  auto highlighted = item->effectiveTitleTextAttributes(ControlStateHighlighted, *this);
  Font font = normal.font.value_or(Font::systemFont(kDefaultTitleSize));
  // A font without a positive size means "this face, at the default size".
  if (font.pointSize() <= 0) font = font.withSize(kDefaultTitleSize);
  button->setTitleFont(font);
  Color color = normal.textColor.value_or(effectiveTintColor());
  button->setTitleColor(color, ControlStateNormal);
  // Without a highlighted colour of its own, the button dims its normal colour while pressed.
  button->setTitleColor(highlighted.textColor.value_or(color.withAlpha(color.alpha() * 0.3)),
                        ControlStateHighlighted);
  button->setTitleColor(color.withAlpha(color.alpha() * 0.35), ControlStateDisabled);
  button->titleLabel()->setShadowColor(normal.textShadowColor.value_or(Color::clear()));
  button->titleLabel()->setShadowOffset(normal.textShadowOffset.value_or(Size{0, 0}));
  if (item->image()) {
    button->setImage(item->image(), ControlStateNormal);
  } else {
    button->setTitle(item->title(), ControlStateNormal);
  }
  button->setEnabled(item->isEnabled());
  button->setAccessibilityLabel(item->accessibilityLabel());
  // The button does not keep its item alive; once the item is gone, a tap does nothing.
  std::weak_ptr<BarButtonItem> weakItem = item;
  button->addTarget(
      [weakItem](Control&, const Event*) {
        if (auto i = weakItem.lock()) i->performAction();
      },
      ControlEventTouchUpInside);
  // Measured against a third of the bar, about 107 of 320, then widened to at least 30 so that a
  // narrow title or icon can still be hit.
  Size fit = button->sizeThatFits({bounds().width() / 3, kHeight});
  button->setFrame(Rect(0, 0, std::max(fit.width, 30.0), kHeight));
  return button;
}

void NavigationBar::giveBorderIfBordered(const BarButtonItem& item,
                                         const std::shared_ptr<View>& view) {
  auto button = std::dynamic_pointer_cast<Button>(view);
  // The custom view is checked as well because it may itself be a Button, which must not be
  // restyled.
  if (!button || item.customView() || item.image() || item.style() == BarButtonItemStyle::Plain) {
    return;
  }
  Color color = button->titleColor(ControlStateNormal);
  button->setBackgroundImage(borderedPlateImage(color, false), ControlStateNormal);
  button->setBackgroundImage(borderedPlateImage(color, true), ControlStateHighlighted);
  button->setContentEdgeInsets({0, 10, 0, 10});
  // Measured again now that the side insets are set; the size from makeButton() did not include
  // them.
  Size fit = button->sizeThatFits({bounds().width() / 3, kBorderedButtonHeight});
  button->setFrame(Rect(0, 0, std::max(fit.width, 44.0), kBorderedButtonHeight));
}

std::shared_ptr<View> NavigationBar::makeBackButton(const NavigationItem& below) {
  auto backItem = below.backBarButtonItem();
  bool withArrow = !backItem || !backItem->image();
  if (!backItem) {
    backItem = std::make_shared<BarButtonItem>(
        below.title().empty() ? std::string("Back") : below.title(), BarButtonItemStyle::Bordered);
  }
  // Works on a copy, so that the changes below leave the caller's item as it was.
  auto shown = std::make_shared<BarButtonItem>(*backItem);
  // Cleared before the other setters, so that they cannot report a change to a listener that came
  // with the copy.
  shown->setChangeListener(nullptr);
  shown->setCustomView(nullptr);
  std::weak_ptr<View> weak = weak_from_this();
  // Replaces any action the item had: a back button goes through goBack() whatever it was set up
  // to do.
  shown->setAction([weak](BarButtonItem&) {
    if (auto bar = std::static_pointer_cast<NavigationBar>(weak.lock())) bar->goBack();
  });
  shown->setEnabled(true);
  auto button = makeButton(shown);
  // Without this member the copy would die when this function returns, and taps would find no
  // item.
  backButtonItem_ = shown;  // the button holds it weakly
  auto asButton = std::dynamic_pointer_cast<Button>(button);
  if (withArrow && asButton) {
    // A title-only back button gets the arrow in the tint colour, left of its title.
    asButton->setImage(backArrowImage(effectiveTintColor()), ControlStateNormal);
    asButton->setTitleEdgeInsets({0, 6, 0, 0});
    Size fit = asButton->sizeThatFits({bounds().width() / 2, kHeight});
    // The extra 6 makes room for the title's left inset, which opens the gap after the arrow.
    asButton->setFrame(Rect(0, 0, fit.width + 6, kHeight));
  }
  return button;
}

void NavigationBar::rebuildItemViews() {
  // Cleared first, so a change reported during the rebuild marks the bar dirty again instead of
  // being lost.
  itemsDirty_ = false;
  for (auto* v : {&leftView_, &rightView_, &titleShown_}) {
    // A custom view may have moved to another parent since; it is removed only if it is still in
    // this bar.
    if (*v && (*v)->superview().get() == this) (*v)->removeFromSuperview();
    v->reset();
  }
  auto top = topItem();
  if (!top) return;
  if (top->titleView()) {
    titleShown_ = top->titleView();
  } else {
    applyTextAttributes(*titleLabel_, effectiveTitleTextAttributes(),
                        Font::boldSystemFont(kDefaultTitleSize), Color::black());
    titleLabel_->setText(top->title());
    titleShown_ = titleLabel_;
  }
  // Added before the buttons, so that they lie above a wide title view.
  addSubview(titleShown_);
  // An explicit left item takes the back button's place. The back button needs an item below the
  // top one and can be hidden by the top item.
  if (top->leftBarButtonItem()) {
    leftView_ = makeButton(top->leftBarButtonItem());
    giveBorderIfBordered(*top->leftBarButtonItem(), leftView_);
  } else if (auto below = backItem(); below && !top->hidesBackButton()) {
    leftView_ = makeBackButton(*below);
  }
  if (leftView_) addSubview(leftView_);
  if (top->rightBarButtonItem()) {
    rightView_ = makeButton(top->rightBarButtonItem());
    giveBorderIfBordered(*top->rightBarButtonItem(), rightView_);
    addSubview(rightView_);
  }
}

void NavigationBar::layoutSubviews() {
  const Rect& b = bounds();
  backgroundView_->setFrame(Rect(0, -extension_, b.width(), b.height() + extension_));
  Rect back = backgroundView_->bounds();
  tintView_->setFrame(back);
  backgroundImageView_->setFrame(back);
  double shadowHeight = shadowImage_ ? shadowImage_->size().height : kDefaultShadowHeight;
  shadowView_->setImage(shadowImage_);
  shadowView_->setBackgroundColor(shadowImage_ ? Color::clear() : kDefaultShadow);
  // Starts where the background ends, so the shadow hangs below the bar over the content.
  shadowView_->setFrame(Rect(0, back.height(), b.width(), shadowHeight));
  // Must come before the placing below, which reads the new views' sizes.
  if (itemsDirty_) rebuildItemViews();
  double leftEdge = kButtonMargin, rightEdge = b.width() - kButtonMargin;
  if (leftView_) {
    Rect f = leftView_->frame();
    leftView_->setFrame(
        Rect(kButtonMargin, std::round((b.height() - f.height()) / 2), f.width(), f.height()));
    leftEdge = leftView_->frame().maxX() + kButtonMargin;
  }
  if (rightView_) {
    Rect f = rightView_->frame();
    rightView_->setFrame(Rect(b.width() - kButtonMargin - f.width(),
                              std::round((b.height() - f.height()) / 2), f.width(), f.height()));
    rightEdge = rightView_->frame().minX() - kButtonMargin;
  }
  if (titleShown_ == titleLabel_) {
    // The title is centred in the bar, narrowed to stay clear of the buttons.
    double room = std::max(0.0, std::min(b.width() / 2 - leftEdge, rightEdge - b.width() / 2));
    // `room` is the free space on the tighter side of the centre, and doubling it keeps the title
    // centred. In a bar 320 wide with edges at 100 and 250, room is min(60, 90) = 60, so the title
    // gets at most 120, from 100 to 220. A button reaching past the centre leaves it no width.
    double width = std::min(titleLabel_->sizeThatFits({b.width(), b.height()}).width, room * 2);
    titleLabel_->setFrame(Rect(b.width() / 2 - width / 2, 0, width, b.height()));
  } else if (titleShown_) {
    // A custom title view keeps its size: it is centred but not narrowed, so a wide one can reach
    // under the buttons.
    Rect f = titleShown_->frame();
    titleShown_->setFrame(Rect(std::round((b.width() - f.width()) / 2),
                               std::round((b.height() - f.height()) / 2), f.width(), f.height()));
  }
}

// Appearance attributes are looked up during the rebuild, so the views are made again when the
// bar's window changes.
void NavigationBar::didMoveToWindow() { itemsChanged(); }

// Touches stop at the bar.
void NavigationBar::touchesBegan(const TouchSet&, const Event*) {}
void NavigationBar::touchesMoved(const TouchSet&, const Event*) {}
void NavigationBar::touchesEnded(const TouchSet&, const Event*) {}
void NavigationBar::touchesCancelled(const TouchSet&, const Event*) {}

}  // namespace ui
