/*
 * Picks the image to show from the clock at the moment of asking: no timer or frame counter is
 * kept, only the start time and a flag. Drawing remembers which image it used, and comparing that
 * with the image due now tells whether another draw is needed. The flag outlives the last repeat,
 * so isAnimating, not the flag, says whether frames still play.
 */
#include "ui/ImageView.h"

#include <cmath>

#include "platform/Clock.h"

namespace ui {

// The base is initialised before the members, so the frame reads the image's size before the
// pointer is moved away.
ImageView::ImageView(std::shared_ptr<Image> image, std::shared_ptr<Image> highlightedImage)
    : View(Rect(Point{}, image ? image->size() : Size{})),
      image_(std::move(image)),
      highlightedImage_(std::move(highlightedImage)) {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

ImageView::ImageView(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

void ImageView::setImage(std::shared_ptr<Image> image) {
  image_ = std::move(image);
  invalidate();
}

void ImageView::setHighlightedImage(std::shared_ptr<Image> image) {
  highlightedImage_ = std::move(image);
  invalidate();
}

void ImageView::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  invalidate();
}

void ImageView::setAnimationImages(std::vector<std::shared_ptr<Image>> images) {
  // Stopping first keeps the rule that animating_ implies a non-empty list, on which the index in
  // displayedImage relies.
  stopAnimating();
  animationImages_ = std::move(images);
}

double ImageView::onePass() const {
  return animationDuration_ > 0 ? animationDuration_ : animationImages_.size() / 30.0;
}

void ImageView::startAnimating() {
  if (animationImages_.empty()) return;
  animating_ = true;
  startTime_ = platform::nowSeconds();
  invalidate();
}

void ImageView::stopAnimating() {
  if (!animating_) return;
  animating_ = false;
  invalidate();
}

bool ImageView::isAnimating() const {
  if (!animating_) return false;
  if (repeatCount_ == 0) return true;
  // Two repeats of a 1.5 s pass end the animation 3 s after its start.
  return platform::nowSeconds() - startTime_ < onePass() * repeatCount_;
}

std::shared_ptr<Image> ImageView::displayedImage() const {
  if (isAnimating()) {
    double pass = onePass();
    double elapsed = platform::nowSeconds() - startTime_;
    double phase = pass > 0 ? std::fmod(elapsed, pass) / pass : 0;
    // With 4 images and a 2 s pass, 2.6 s after the start the phase is 0.3 and the index 1. The
    // min guards against rounding up to the list's size.
    size_t index =
        std::min(animationImages_.size() - 1, static_cast<size_t>(phase * animationImages_.size()));
    return animationImages_[index];
  }
  if (highlighted_ && highlightedImage_) return highlightedImage_;
  return image_;
}

bool ImageView::contentChangedSinceDraw() const {
  // animating_ stays set after the last pass, until the still image has been drawn again.
  return animating_ && displayedImage().get() != drawnImage_;
}

Size ImageView::sizeThatFits(Size size) const {
  (void)size;
  auto shown = displayedImage();
  return shown ? shown->size() : Size{};
}

void ImageView::drawRect(cairo_t* cr, const Rect& rect) {
  (void)rect;
  auto shown = displayedImage();
  // Recorded even when null, before the early return, so that an empty draw also counts as up to
  // date.
  drawnImage_ = shown.get();
  if (!shown) return;
  Rect target =
      shown->isResizable() ? bounds() : placeContent(contentMode(), shown->size(), bounds());
  shown->drawInRect(cr, target);
}

}  // namespace ui
