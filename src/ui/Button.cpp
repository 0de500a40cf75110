/*
 * Keeps tables of titles, colours, images and backgrounds by state and turns the entries for the
 * current state into what is shown. Changes to these tables, and state changes, go through
 * refresh(), which copies title, colour and image into the two subviews and asks for layout and a
 * redraw. Font and inset changes only ask for layout. The background has no view: drawRect()
 * paints it straight from its table.
 */
#include "ui/Button.h"

#include <algorithm>
#include <unordered_map>

#include "ui/ImageContext.h"
#include "ui/TextMeasurer.h"

namespace ui {

std::shared_ptr<Image> darkenedImage(const std::shared_ptr<Image>& image) {
  if (!image) return nullptr;
  // At the density of the bitmap held, which is lower than the scale's for a picture decoded
  // smaller than it is.
  Size size = image->size();
  // An image 50 wide that holds 75 pixels gives a density of 1.5. A width of zero falls back to
  // the image's scale, which avoids dividing by zero.
  double density = size.width > 0 ? image->pixelWidth() / size.width : image->scale();
  ImageContext context(size, false, density);
  cairo_t* cr = context.cairo();
  image->drawAtPoint(cr, {0, 0});
  // ATOP paints only where the picture already has coverage and keeps its alpha, so transparent
  // parts stay transparent instead of turning grey.
  cairo_set_operator(cr, CAIRO_OPERATOR_ATOP);
  cairo_set_source_rgba(cr, 0, 0, 0, 1.0 / 3);
  cairo_paint(cr);
  auto dark = context.takeImage();
  return image->isResizable() ? dark->resizable(image->capInsets()) : dark;
}

namespace {

// Darkened copies are made once per image.
std::shared_ptr<Image> cachedDarkened(const std::shared_ptr<Image>& image) {
  // Keyed by address, which a new image can reuse once the old one is gone. The weak pointer tells
  // the two apart: an expired one means the entry belongs to a dead image and must be made again.
  static std::unordered_map<const Image*, std::pair<std::weak_ptr<Image>, std::shared_ptr<Image>>>
      cache;
  auto it = cache.find(image.get());
  if (it != cache.end() && !it->second.first.expired()) return it->second.second;
  // Entries of dead images still hold their dark copies, so they are swept out once the cache
  // grows past 256. Entries of living images stay, so the size can remain above that.
  if (cache.size() > 256) {
    std::erase_if(cache, [](const auto& entry) { return entry.second.first.expired(); });
  }
  auto dark = darkenedImage(image);
  cache[image.get()] = {image, dark};
  return dark;
}

}  // namespace

Button::Button(const Rect& frame, ButtonType type)
    : Control(frame),
      type_(type),
      titleLabel_(std::make_shared<Label>()),
      imageView_(std::make_shared<ImageView>()) {
  setOpaque(false);
  setFocusPolicy(FocusPolicy::Tab);
  titleLabel_->setFont(Font::systemFont(15));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setLineBreakMode(LineBreakMode::TruncateMiddle);
  titleLabel_->setHidden(true);
  imageView_->setHidden(true);
  imageView_->setContentMode(ContentMode::Center);
  setIsAccessibilityElement(true);
  setAccessibilityTraits(AccessibilityTraitButton);
}

bool Button::keyDown(const KeyEvent& event) {
  // Returning false leaves the key unhandled, as for a disabled button or any other key.
  if (!isEnabled() || !(event.is(Key::Return) || event.isCharacter(' '))) return false;
  // A held key presses once.
  if (!event.repeat) sendActionsForControlEvents(ControlEventTouchUpInside);
  // Repeats count as handled too, though they send no action.
  return true;
}

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) {
  return std::make_shared<Button>(Rect(), type);
}

// Matches the state value exactly, then tries the normal state; null means neither has a value.
// The pointer leads into the map, so it must not be kept across a change to it.
template <class T>
const T* Button::lookup(const std::map<unsigned, T>& values, unsigned state) {
  auto it = values.find(state);
  if (it == values.end()) it = values.find(ControlStateNormal);
  return it == values.end() ? nullptr : &it->second;
}

void Button::setTitle(std::optional<std::string> title, unsigned state) {
  if (title) {
    titles_[state] = std::move(*title);
  } else {
    titles_.erase(state);
  }
  refresh();
}

std::optional<std::string> Button::title(unsigned state) const {
  const std::string* t = lookup(titles_, state);
  return t ? std::optional<std::string>(*t) : std::nullopt;
}

void Button::setTitleColor(std::optional<Color> color, unsigned state) {
  if (color) {
    titleColors_[state] = *color;
  } else {
    titleColors_.erase(state);
  }
  refresh();
}

Color Button::titleColor(unsigned state) const {
  const Color* c = lookup(titleColors_, state);
  if (c) return *c;
  // Reached when neither the state nor the normal state has a colour: system buttons get blue,
  // custom ones white.
  return type_ == ButtonType::System ? Color::rgba(0, 122 / 255.0, 1) : Color::white();
}

void Button::setImage(std::shared_ptr<Image> image, unsigned state) {
  if (image) {
    images_[state] = std::move(image);
  } else {
    images_.erase(state);
  }
  refresh();
}

std::shared_ptr<Image> Button::image(unsigned state) const {
  const auto* i = lookup(images_, state);
  return i ? *i : nullptr;
}

void Button::setBackgroundImage(std::shared_ptr<Image> image, unsigned state) {
  if (image) {
    backgrounds_[state] = std::move(image);
  } else {
    backgrounds_.erase(state);
  }
  refresh();
}

std::shared_ptr<Image> Button::backgroundImage(unsigned state) const {
  const auto* i = lookup(backgrounds_, state);
  return i ? *i : nullptr;
}

void Button::setTitleFont(const Font& font) {
  titleLabel_->setFont(font);
  setNeedsLayout();
}

void Button::setContentEdgeInsets(const EdgeInsets& insets) {
  contentInsets_ = insets;
  setNeedsLayout();
}

void Button::setTitleEdgeInsets(const EdgeInsets& insets) {
  titleInsets_ = insets;
  setNeedsLayout();
}

void Button::setImageEdgeInsets(const EdgeInsets& insets) {
  imageInsets_ = insets;
  setNeedsLayout();
}

void Button::setAdjustsImageWhenHighlighted(bool value) {
  adjustsWhenHighlighted_ = value;
  refresh();
}

void Button::setAdjustsImageWhenDisabled(bool value) {
  adjustsWhenDisabled_ = value;
  refresh();
}

void Button::stateDidChange() { refresh(); }

// Only darkens. Fading is left to the callers, which apply it as alpha when they show or draw the
// image.
std::shared_ptr<Image> Button::adjusted(
    const std::map<unsigned, std::shared_ptr<Image>>& values) const {
  unsigned s = state();
  const auto* found = lookup(values, s);
  if (!found) return nullptr;
  // An image found through the normal-state fallback is not the state's own. With only a normal
  // image set, a highlighted button shows the darkened copy; with one set for that exact state, it
  // shows that image untouched.
  bool own = values.count(s) != 0;
  if (!own && isHighlighted() && adjustsWhenHighlighted_) return cachedDarkened(*found);
  return *found;
}

void Button::refresh() {
  // The subviews are added on the first refresh, and the flag keeps later ones from adding them
  // again.
  if (!subviewsAdded_) {
    subviewsAdded_ = true;
    addSubview(imageView_);
    addSubview(titleLabel_);
  }
  std::string title = currentTitle();
  titleLabel_->setText(title);
  titleLabel_->setTextColor(currentTitleColor());
  titleLabel_->setHidden(title.empty());
  auto image = adjusted(images_);
  imageView_->setImage(image);
  imageView_->setHidden(image == nullptr);
  bool faded = !isEnabled() && adjustsWhenDisabled_ && images_.count(state()) == 0;
  imageView_->setAlpha(faded ? 0.5 : 1);
  // The accessibility label follows the title until someone sets a different one. If title and
  // label are both "Play", changing the title to "Pause" changes the label too, but a label of
  // "Start playback" is kept. lastTitle_ must be updated after this test, or the old title could
  // not be recognised.
  if (accessibilityLabel().empty() || accessibilityLabel() == lastTitle_) {
    setAccessibilityLabel(title);
  }
  lastTitle_ = title;
  setNeedsLayout();
  invalidate();
}

void Button::layoutSubviews() {
  // Covers a button laid out before any setter or state change has called refresh().
  if (!subviewsAdded_) refresh();
  Rect content = bounds().inset(contentInsets_);
  Rect imageArea = content.inset(imageInsets_);
  Rect titleArea = content.inset(titleInsets_);
  auto image = imageView_->image();
  Size imageSize = image ? image->size() : Size{};
  Size titleSize{};
  if (!titleLabel_->text().empty()) {
    // A title of several lines wraps at the width left beside the image.
    titleSize =
        titleLabel_->sizeThatFits({titleArea.width() - imageSize.width, titleArea.height()});
    // Kept between zero and the width left beside the image, so an image wider than the area
    // leaves a title of no width rather than a negative one.
    titleSize.width = std::max(0.0, std::min(titleSize.width, titleArea.width() - imageSize.width));
  }
  double total = imageSize.width + titleSize.width;

  // Returns the top and height for a part of height h in its area. Fill alone stretches the part
  // to the area's height.
  auto placeY = [&](const Rect& area, double h) {
    switch (contentVerticalAlignment()) {
      case ContentVerticalAlignment::Top:
        return std::pair{area.minY(), h};
      case ContentVerticalAlignment::Bottom:
        return std::pair{area.maxY() - h, h};
      case ContentVerticalAlignment::Fill:
        return std::pair{area.minY(), area.height()};
      case ContentVerticalAlignment::Center:
        break;
    }
    return std::pair{area.midY() - h / 2, h};
  };

  double imageX = 0, titleX = 0, titleW = titleSize.width;
  switch (contentHorizontalAlignment()) {
    // Image and title are centred as one block. In an area 100 wide with an image of 20 and a
    // title of 40, the block starts at 20 and the title at 40.
    case ContentHorizontalAlignment::Center:
      imageX = imageArea.midX() - total / 2;
      titleX = titleArea.midX() - total / 2 + imageSize.width;
      break;
    case ContentHorizontalAlignment::Left:
      imageX = imageArea.minX();
      titleX = titleArea.minX() + imageSize.width;
      break;
    case ContentHorizontalAlignment::Right:
      imageX = imageArea.maxX() - total;
      titleX = titleArea.maxX() - titleSize.width;
      break;
    case ContentHorizontalAlignment::Fill:
      imageX = imageArea.minX();
      titleX = titleArea.minX() + imageSize.width;
      // The title takes all the width right of the image; the image keeps its own width.
      titleW = std::max(0.0, titleArea.maxX() - titleX);
      break;
  }
  auto [imageY, imageH] = placeY(imageArea, imageSize.height);
  auto [titleY, titleH] = placeY(titleArea, titleSize.height);
  imageView_->setFrame(Rect(imageX, imageY, imageSize.width, imageH));
  titleLabel_->setFrame(Rect(titleX, titleY, titleW, titleH));
}

// Ignores the offered size and adds up the contents and content insets. Title and image insets
// only move their parts, so they don't count here. A background image acts as a minimum size:
// content 60 wide over a background of 80 gives 80.
Size Button::sizeThatFits(Size size) const {
  (void)size;
  auto image = currentImage();
  Size imageSize = image ? image->size() : Size{};
  Size titleSize = titleLabel_->text().empty() ? Size{} : titleLabel_->sizeThatFits({0, 0});
  double w = imageSize.width + titleSize.width + contentInsets_.left + contentInsets_.right;
  double h =
      std::max(imageSize.height, titleSize.height) + contentInsets_.top + contentInsets_.bottom;
  if (auto background = currentBackgroundImage()) {
    w = std::max(w, background->size().width);
    h = std::max(h, background->size().height);
  }
  return {w, h};
}

void Button::drawRect(cairo_t* cr, const Rect& rect) {
  (void)rect;
  auto background = adjusted(backgrounds_);
  if (!background) return;
  // A background given for this exact state is drawn at full strength, since it already shows the
  // disabled look.
  bool faded = !isEnabled() && adjustsWhenDisabled_ && backgrounds_.count(state()) == 0;
  background->drawInRect(cr, bounds(), faded ? 0.5 : 1);
}

}  // namespace ui
