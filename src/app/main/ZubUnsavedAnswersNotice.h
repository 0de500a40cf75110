#pragma once

#include <memory>
#include <string>

#include "ui/Label.h"
#include "ui/View.h"

// A lasting notice that answers are held unsaved: a small amber pill with a warning sign and one
// line of text, centred at the top of the area it is placed in, that stays until it is cleared
// (while the answer store refuses saves, the answers show but would be lost on leaving). Its
// width follows its text, up to its superview's width less the margins; it is read by screen
// readers as its text. Main loop only.
//
//   auto notice = std::make_shared<ZubUnsavedAnswersNotice>();
//   container->addSubview(notice);
//   notice->show("Answers are not being saved: the disk is full", /*top*/ 50);
//   notice->clear();
class ZubUnsavedAnswersNotice : public ui::View {
 public:
  static constexpr double kHeight = 26;
  static constexpr double kMargin = 10;
  static constexpr double kFontSize = 12;

  ZubUnsavedAnswersNotice();

  // Shows `text`, the notice's top `top` points below its superview's top; replaces a text shown.
  void show(const std::string& text, double top);
  // Hides the notice.
  void clear();
  bool isShowing() const { return !isHidden(); }
  const std::string& text() const { return label_->text(); }

  void layoutSubviews() override;
  void drawRect(cairo_t* cr, const ui::Rect& rect) override;

 private:
  // The notice's frame for its text in its superview (centred, at most its width less margins).
  void place();

  std::shared_ptr<ui::Label> label_;
  double top_ = 0;
};
