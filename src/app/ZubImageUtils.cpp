/*
 * Draws a line of text into a new image. The text is measured first to settle the canvas and
 * starting position, then a label does the fitting and drawing.
 */
#include "app/ZubImageUtils.h"

#include <algorithm>
#include <cmath>

#include "ui/Font.h"
#include "ui/ImageContext.h"
#include "ui/Label.h"
#include "ui/TextMeasurer.h"

std::shared_ptr<ui::Image> ZubImageUtils::imageFromText(const std::string& text,
                                                        const ui::Rect& rect, double fontSize,
                                                        bool centered) {
  ui::Font font = ui::Font::systemFont(fontSize);
  auto measurer = ui::TextMeasurer::current();
  double lineHeight = std::ceil(measurer->lineHeight(font));
  // Rounded up so that a fraction of a point does not make the text too wide for its own picture.
  ui::Size measured{std::ceil(measurer->widthOfText(text, font)), lineHeight};
  ui::Size canvas = rect.height() != 0 ? rect.size : measured;
  ui::ImageContext context(canvas, false, kScreenScale);

  // A width of 200 and text of 80 start at 60; wider text starts at 0.
  double x = centered ? std::max(0.0, (rect.width() - measured.width) / 2) : 0;
  auto label = std::make_shared<ui::Label>(
      ui::Rect(x, rect.y(), std::max(0.0, canvas.width - x), lineHeight));
  label->setText(text);
  label->setFont(font);
  label->setTextColor(ui::Color::rgba(0.14, 0.12, 0.13, 1.0));
  label->setNumberOfLines(1);
  label->setLineBreakMode(ui::LineBreakMode::TruncateTail);
  label->setAdjustsFontSizeToFitWidth(true);
  label->setMinimumFontSize(10);
  // A smaller font keeps the line's bottom, so the shrunk text stands on the same baseline.
  double shrunkHeight = std::ceil(measurer->lineHeight(label->effectiveFont()));
  // With a line height of 20 shrunk to 14, the label moves down by 6.
  label->setFrame(
      ui::Rect(x, rect.y() + lineHeight - shrunkHeight, label->frame().width(), shrunkHeight));
  label->render(context.cairo());
  return context.takeImage();
}
