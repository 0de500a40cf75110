#pragma once

#include <string>

#include "ui/Font.h"
#include "ui/ScrollView.h"
#include "ui/TextTypes.h"

namespace ui {

// Text of many lines, word-wrapped to the view's width, that scrolls when it is taller than the
// view. Only the read-only form exists: setEditable(true) is kept but the view never edits or
// takes focus. The text sits inside the container inset (8 points above and below) and a line
// padding of 5 points on either side. Main loop only.
class TextView : public ScrollView {
 public:
  static constexpr double kLinePadding = 5;

  explicit TextView(const Rect& frame = Rect());

  const std::string& text() const { return text_; }
  void setText(std::string text);
  const Font& font() const { return font_; }
  void setFont(const Font& font);
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& color);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment);
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }
  const EdgeInsets& textContainerInset() const { return inset_; }
  void setTextContainerInset(const EdgeInsets& inset);

  // The size of the laid-out text with its insets and padding (the content size).
  Size textSize() const;

  void layoutSubviews() override;
  void drawRect(cairo_t* cr, const Rect& rect) override;

 private:
  double wrapWidth() const;

  std::string text_;
  Font font_ = Font::systemFont(12);
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::Left;
  bool editable_ = true;
  EdgeInsets inset_{8, 0, 8, 0};
};

}  // namespace ui
