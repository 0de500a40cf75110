#pragma once

#include <memory>

#include <cairo.h>

#include "platform/Rgba.h"

namespace ui {

class Image;

// A fill: a plain RGBA colour or an image repeated as a pattern. The default colour is clear.
// Value type; main loop only (a pattern shares its image).
class Color {
 public:
  Color() = default;
  Color(platform::Rgba rgba) : rgba_(rgba) {}  // NOLINT: a colour is its components

  static Color rgba(double red, double green, double blue, double alpha = 1) {
    return Color(platform::Rgba{red, green, blue, alpha});
  }
  // Components as 0-255 integers, as colours are often written.
  static Color rgb255(int red, int green, int blue, double alpha = 1) {
    return rgba(red / 255.0, green / 255.0, blue / 255.0, alpha);
  }
  static Color white(double white = 1, double alpha = 1) {
    return rgba(white, white, white, alpha);
  }
  static Color black() { return rgba(0, 0, 0, 1); }
  static Color clear() { return rgba(0, 0, 0, 0); }
  static Color gray() { return rgba(0.5, 0.5, 0.5, 1); }
  static Color lightGray() { return rgba(2.0 / 3, 2.0 / 3, 2.0 / 3, 1); }
  static Color darkGray() { return rgba(1.0 / 3, 1.0 / 3, 1.0 / 3, 1); }
  // A fill that repeats `image` at its size in points from the drawing origin.
  static Color patternImage(std::shared_ptr<Image> image);

  const platform::Rgba& components() const { return rgba_; }
  const std::shared_ptr<Image>& pattern() const { return pattern_; }
  double alpha() const { return rgba_.alpha; }
  bool isClear() const { return !pattern_ && rgba_.alpha <= 0; }
  Color withAlpha(double alpha) const;

  // Makes this colour the source of `cr`.
  void setSource(cairo_t* cr) const;

  friend bool operator==(const Color& a, const Color& b) {
    return a.rgba_ == b.rgba_ && a.pattern_ == b.pattern_;
  }

 private:
  platform::Rgba rgba_{0, 0, 0, 0};
  std::shared_ptr<Image> pattern_;
};

}  // namespace ui
