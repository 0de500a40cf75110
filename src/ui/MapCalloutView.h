#pragma once

#include <memory>
#include <string>

#include "ui/Label.h"
#include "ui/View.h"

namespace ui {

// The bubble a map shows above a selected annotation: its title in bold and its subtitle below,
// each on one line (cut short with an ellipsis), on a white rounded panel whose arrow points
// down at the annotation. Main loop only.
class MapCalloutView : public View {
 public:
  static constexpr double kArrowHeight = 10;
  static constexpr double kMinWidth = 80;
  static constexpr double kMaxWidth = 260;
  // The closest the arrow's tip comes to either side of the bubble.
  static constexpr double kArrowInset = 18;

  MapCalloutView();

  // Sets the texts and sizes the bubble to them (an empty subtitle leaves its line out).
  void setTexts(const std::string& title, const std::string& subtitle);
  const std::string& title() const { return titleLabel_->text(); }
  const std::string& subtitle() const { return subtitleLabel_->text(); }

  // Where along the bottom edge the arrow's tip lies, in the bubble's own coordinates (kept
  // clear of the rounded corners).
  double arrowX() const { return arrowX_; }
  void setArrowX(double x);

  void layoutSubviews() override;
  void drawRect(cairo_t* cr, const Rect& rect) override;

 private:
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<Label> subtitleLabel_;
  double arrowX_ = 0;
};

}  // namespace ui
