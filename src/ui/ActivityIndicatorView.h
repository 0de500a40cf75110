#pragma once

#include "ui/View.h"

namespace ui {

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

// A spinning wheel of twelve spokes, turning once a second while animating. It is hidden while
// stopped when hidesWhenStopped is set (the default). Main loop only.
class ActivityIndicatorView : public View {
 public:
  // 37 x 37 points for the large style, 20 x 20 for the others.
  explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);

  ActivityIndicatorStyle style() const { return style_; }
  const Color& color() const { return color_; }
  void setColor(const Color& color);
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool value);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }

  void drawRect(cairo_t* cr, const Rect& rect) override;
  bool animatesContent() const override { return animating_; }

 private:
  ActivityIndicatorStyle style_;
  Color color_;
  bool hidesWhenStopped_ = true;
  bool animating_ = false;
};

}  // namespace ui
