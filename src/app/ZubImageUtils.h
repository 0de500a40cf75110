#pragma once

#include <memory>
#include <string>

#include "ui/Geometry.h"
#include "ui/Image.h"

// Pictures made from text. Main loop only (it draws with the current text measurer).
class ZubImageUtils {
 public:
  // The scale of the pictures: the window's (two pixels per point).
  static constexpr double kScreenScale = 2;

  // `text` drawn on one line in the system font of `fontSize`, in a dark grey, on a clear
  // picture. The picture is `rect`'s size, or the measured size of the text when `rect`'s height
  // is 0. The text starts at `rect`'s y (its x is not used), at the left or, when `centered`,
  // centred on `rect`'s width (never left of 0); a text too wide for the picture shrinks down to
  // 10 points, keeping its baseline, and is then cut at the end with an ellipsis.
  static std::shared_ptr<ui::Image> imageFromText(const std::string& text, const ui::Rect& rect,
                                                  double fontSize, bool centered = false);
};
