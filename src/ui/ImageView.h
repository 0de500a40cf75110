#pragma once

#include <memory>
#include <vector>

#include "ui/Image.h"
#include "ui/View.h"

namespace ui {

// Shows an image, or its highlighted image while highlighted, placed by the content mode; or,
// while animating, a sequence of images played over the animation duration, repeated
// `animationRepeatCount` times (0: until stopped). When the animation ends or stops the still
// image shows again. Frames follow Clock::current(), so tests step them with a virtual clock.
// An image view takes no touches by default. Main loop only.
class ImageView : public View {
 public:
  // The frame is the image's size at the origin (empty without an image).
  explicit ImageView(std::shared_ptr<Image> image = nullptr,
                     std::shared_ptr<Image> highlightedImage = nullptr);
  explicit ImageView(const Rect& frame);

  const std::shared_ptr<Image>& image() const { return image_; }
  void setImage(std::shared_ptr<Image> image);
  const std::shared_ptr<Image>& highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(std::shared_ptr<Image> image);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  bool showRowHighlight(bool highlighted) override {
    setHighlighted(highlighted);
    return true;
  }

  const std::vector<std::shared_ptr<Image>>& animationImages() const { return animationImages_; }
  // Setting the images stops a running animation.
  void setAnimationImages(std::vector<std::shared_ptr<Image>> images);
  // Seconds for one pass; 0 means 1/30 s per image.
  double animationDuration() const { return animationDuration_; }
  void setAnimationDuration(double seconds) { animationDuration_ = std::max(0.0, seconds); }
  int animationRepeatCount() const { return repeatCount_; }
  void setAnimationRepeatCount(int count) { repeatCount_ = std::max(0, count); }
  // Starts from the first image; does nothing without animation images.
  void startAnimating();
  void stopAnimating();
  // False once the repeats have all played.
  bool isAnimating() const;

  // The image shown now.
  std::shared_ptr<Image> displayedImage() const;
  Size sizeThatFits(Size size) const override;
  void drawRect(cairo_t* cr, const Rect& rect) override;
  bool animatesContent() const override { return isAnimating(); }
  // True when the frame due now (or, once the animation is over, the still image) is not the one
  // drawn last; an animation that holds one image for several frames asks for no redraw then.
  bool contentChangedSinceDraw() const override;

 private:
  double onePass() const;

  std::shared_ptr<Image> image_;
  std::shared_ptr<Image> highlightedImage_;
  bool highlighted_ = false;
  std::vector<std::shared_ptr<Image>> animationImages_;
  double animationDuration_ = 0;
  int repeatCount_ = 0;
  bool animating_ = false;
  double startTime_ = 0;
  // The image drawn last, only compared with (never dereferenced).
  const Image* drawnImage_ = nullptr;
};

}  // namespace ui
