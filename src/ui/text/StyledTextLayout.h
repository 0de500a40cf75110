#pragma once

#include <memory>
#include <vector>

#include <cairo.h>

#include "ui/Geometry.h"
#include "ui/TextMeasurer.h"
#include "ui/text/StyledText.h"

namespace ui {

// A piece of one line drawn in one run's attributes: its characters and where it stands.
struct StyledTextSegment {
  TextRange range;
  size_t runIndex = 0;
  double x = 0;
  double width = 0;
};

// One laid-out line. The ranges of the lines follow each other without gaps: a line's range holds
// the spaces it ends with and the line break that ends it, so the next line starts where it ends.
struct StyledTextLine {
  TextRange range;
  // In the layout's coordinates: x 0, the line's top, the width of its drawn content, its height.
  Rect frame;
  std::vector<StyledTextSegment> segments;
};

// Styled text broken into lines at a width: greedy breaking at spaces (inside a word only when it
// is too long for a line alone), a line break character always ends a line, and a line is as
// high as the tallest font or attachment on it. Widths and heights come from a TextMeasurer,
// so with FixedTextMeasurer they are exact. Immutable after construction; main loop only.
//
//   StyledTextLayout layout(text, 281, *TextMeasurer::current());
//   double height = layout.height();
class StyledTextLayout {
 public:
  StyledTextLayout() = default;
  // Lays `text` out at `width` (<= 0: unlimited); the layout keeps its own copy of the text
  // (an rvalue is moved in).
  StyledTextLayout(StyledText text, double width, TextMeasurer& measurer);

  const StyledText& text() const { return text_; }
  double width() const { return width_; }
  const std::vector<StyledTextLine>& lines() const { return lines_; }
  // Sum of the line heights, rounded up to whole points (0 for empty text).
  double height() const { return height_; }
  // The lines that overlap `rect` (any part of the line's frame inside it), in order.
  std::vector<StyledTextLine> linesVisibleInRect(const Rect& rect) const;
  // Frames of the characters of `range`, one rectangle per line they are on.
  std::vector<Rect> framesOfRange(TextRange range) const;
  // framesOfRange of each of `ranges` (in text order, not overlapping), in one pass over the
  // lines.
  std::vector<std::vector<Rect>> framesOfRanges(const std::vector<TextRange>& ranges) const;
  // Where each attachment character is drawn (its frame) and what it is.
  struct AttachmentPlacement {
    size_t index = 0;
    Rect frame;
    std::shared_ptr<const TextAttachment> attachment;
  };
  const std::vector<AttachmentPlacement>& attachments() const { return attachments_; }

  // Draws the text with its top-left corner at `origin`, links in their colours: only the lines
  // that meet the cairo clip.
  void draw(cairo_t* cr, Point origin, TextMeasurer& measurer) const;

 private:
  Size attachmentSize(const TextAttachment& attachment, double lineHeight) const;

  StyledText text_;
  double width_ = 0;
  double height_ = 0;
  std::vector<StyledTextLine> lines_;
  std::vector<AttachmentPlacement> attachments_;
};

}  // namespace ui
