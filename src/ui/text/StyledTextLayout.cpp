/*
 * Breaks styled text into lines once, in the constructor, and answers geometry and drawing
 * requests from the result. The constructor groups characters into pieces of one kind within one
 * run, measures them through FontMetrics and hands them in text order to LineBuilder, which fills
 * lines_. Attachment frames are worked out last, because they hang from the bottom of finished
 * lines. The query methods and draw only read the stored lines, whose segments refer to the runs
 * of text_ by index.
 */
#include "ui/text/StyledTextLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace ui {
namespace {

// Neighbouring Word or Space characters of one run are grouped into a piece; a Break or an
// Attachment is a piece of its own.
enum class Kind { Word, Space, Break, Attachment };

Kind kindOf(std::string_view ch, const TextAttributes& attributes) {
  if (ch == "\n" || ch == "\xE2\x80\xA8") return Kind::Break;
  if (ch == " " || ch == "\t") return Kind::Space;
  // The marker character counts as an attachment only where its run carries one; elsewhere it is
  // laid out as word text.
  if (attributes.attachment && ch == "\xEF\xBF\xBC") return Kind::Attachment;
  return Kind::Word;
}

// Builds the lines of one layout.
class LineBuilder {
 public:
  LineBuilder(double width, std::vector<StyledTextLine>& lines) : width_(width), lines_(lines) {}

  // A width of 0 or less means no limit. The tiny tolerance keeps a line that fills the width
  // exactly from wrapping because of rounding in the summed widths.
  bool fits(double w) const { return width_ <= 0 || x_ + w <= width_ + 1e-9; }
  bool lineHasContent() const { return hasContent_; }

  // Extends the last segment when the characters follow on in the same run, so a line usually
  // holds far fewer segments than pieces. `content` is false for spaces and breaks: they move x_
  // but not contentWidth_. A word of 30, a space of 5, a word of 20 and a space of 5 leave x_ at
  // 60 and contentWidth_ at 55.
  void add(TextRange range, size_t runIndex, double w, double h, bool content) {
    if (!segments_.empty() && segments_.back().runIndex == runIndex &&
        segments_.back().range.end() == range.location) {
      segments_.back().range.length += range.length;
      segments_.back().width += w;
    } else {
      segments_.push_back({range, runIndex, x_, w});
    }
    x_ += w;
    height_ = std::max(height_, h);
    if (content) {
      hasContent_ = true;
      contentWidth_ = x_;
    }
  }

  // Ends the line before character `end`; `fallbackHeight` for a line with nothing on it.
  void close(size_t end, double fallbackHeight) {
    StyledTextLine line;
    // The next line starts at `end`, which keeps the line ranges free of gaps.
    line.range = {start_, end - start_};
    double h = height_ > 0 ? height_ : fallbackHeight;
    line.frame = Rect(0, y_, contentWidth_, h);
    line.segments = std::move(segments_);
    lines_.push_back(std::move(line));
    y_ += h;
    start_ = end;
    // The vector was moved from above, so it is cleared to be surely empty for the next line.
    segments_.clear();
    x_ = 0;
    height_ = 0;
    contentWidth_ = 0;
    hasContent_ = false;
  }

  // Leaves `space` points below the line just closed.
  void skip(double space) {
    // The space goes between line frames and belongs to neither, but it does count in y() and so
    // in the layout's height.
    if (space > 0) y_ += space;
  }

  size_t start() const { return start_; }
  double y() const { return y_; }
  bool empty() const { return segments_.empty(); }

 private:
  double width_;
  std::vector<StyledTextLine>& lines_;
  std::vector<StyledTextSegment> segments_;
  size_t start_ = 0;
  double x_ = 0;
  double y_ = 0;
  double height_ = 0;
  double contentWidth_ = 0;
  bool hasContent_ = false;
};

// The line heights and text widths of one layout's fonts. A text has many runs but few fonts:
// each font is measured through the measurer once per layout, and each distinct text once per
// font, with no font description built for a measurement that was already made.
class FontMetrics {
 public:
  // Keeps pointers to the fonts inside `runs`, so the runs must stay in place while this object
  // lives. A linear search is enough for the few fonts expected.
  FontMetrics(const std::vector<StyledText::Run>& runs, TextMeasurer& measurer)
      : measurer_(measurer) {
    slotOfRun_.reserve(runs.size());
    for (const auto& run : runs) {
      const Font& font = run.attributes.font;
      size_t slot = 0;
      while (slot < fonts_.size() && !(*fonts_[slot] == font)) ++slot;
      if (slot == fonts_.size()) {
        fonts_.push_back(&font);
        lineHeights_.push_back(measurer_.lineHeight(font));
        widths_.emplace_back();
      }
      slotOfRun_.push_back(slot);
    }
  }

  double lineHeight(size_t runIndex) const { return lineHeights_[slotOfRun_[runIndex]]; }

  // The width of `text`, drawn in run `runIndex`'s font; `text` must outlive this object.
  double width(size_t runIndex, std::string_view text) {
    size_t slot = slotOfRun_[runIndex];
    auto& cache = widths_[slot];
    auto it = cache.find(text);
    if (it != cache.end()) return it->second;
    double w = measurer_.widthOfText(text, *fonts_[slot]);
    cache.emplace(text, w);
    return w;
  }

 private:
  TextMeasurer& measurer_;
  std::vector<const Font*> fonts_;
  std::vector<double> lineHeights_;
  // One cache per font, keyed by views of the text rather than copies; a repeated word in the same
  // font finds its width here.
  std::vector<std::unordered_map<std::string_view, double>> widths_;
  std::vector<size_t> slotOfRun_;
};

}  // namespace

// With no size given, the attachment is a square of the line height; with one side given, a square
// of that side. Anything wider than the layout is scaled down: 400 x 150 at width 200 becomes 200
// x 75. The height is scaled first because it needs the old width.
Size StyledTextLayout::attachmentSize(const TextAttachment& attachment, double lineHeight) const {
  Size size = attachment.displaySize;
  if (size.width <= 0 && size.height <= 0) size = {lineHeight, lineHeight};
  if (size.width <= 0) size.width = size.height;
  if (size.height <= 0) size.height = size.width;
  if (width_ > 0 && size.width > width_) {
    size.height = std::round(size.height * width_ / size.width);
    size.width = width_;
  }
  return size;
}

StyledTextLayout::StyledTextLayout(StyledText text, double width, TextMeasurer& measurer)
    : text_(std::move(text)), width_(width) {
  LineBuilder builder(width_, lines_);
  // Taken from text_, not from the parameter, which has been moved from. text_ is not changed from
  // here on, so these references and the views in the metrics stay valid.
  const auto& runs = text_.runs();
  FontMetrics metrics(runs, measurer);

  // One piece: characters of one kind inside one run. Kept small: a long page has tens of
  // thousands.
  struct Piece {
    uint32_t location;
    uint32_t length;
    uint32_t runIndex;
    Kind kind;
    double width = 0;
    TextRange range() const { return {location, length}; }
  };
  const std::string& bytes = text_.string();
  auto forEachCharacter = [&](auto&& visit) {
    for (size_t r = 0; r < runs.size(); ++r) {
      const auto& run = runs[r];
      // The end of one character is the start of the next, so each step looks up just one new
      // offset.
      size_t from = text_.byteOffset(run.range.location);
      for (size_t i = run.range.location; i < run.range.end(); ++i) {
        size_t to = text_.byteOffset(i + 1);
        visit(r, i, kindOf(std::string_view(bytes).substr(from, to - from), run.attributes));
        from = to;
      }
    }
  };
  // The counting pass and the building pass share this test, which makes the count match the
  // pieces exactly.
  auto joinsPrevious = [](Kind kind, Kind previous, size_t run, size_t previousRun) {
    bool single = kind == Kind::Break || kind == Kind::Attachment;
    return !single && run == previousRun && kind == previous;
  };
  // Counted first, so that the pieces are made in one block of the right size.
  size_t count = 0;
  {
    Kind previous = Kind::Break;
    // No run has this index, so the first character starts a piece.
    size_t previousRun = SIZE_MAX;
    forEachCharacter([&](size_t r, size_t, Kind kind) {
      if (!joinsPrevious(kind, previous, r, previousRun)) ++count;
      previous = kind;
      previousRun = r;
    });
  }
  std::vector<Piece> pieces;
  pieces.reserve(count);
  forEachCharacter([&](size_t r, size_t i, Kind kind) {
    if (!pieces.empty() && joinsPrevious(kind, pieces.back().kind, r, pieces.back().runIndex)) {
      pieces.back().length += 1;
    } else {
      pieces.push_back({static_cast<uint32_t>(i), 1, static_cast<uint32_t>(r), kind});
    }
  });
  for (auto& piece : pieces) {
    if (piece.kind == Kind::Word || piece.kind == Kind::Space) {
      // Measured as a whole piece, not as a sum of characters.
      piece.width = metrics.width(piece.runIndex, text_.textOf(piece.range()));
    }
  }

  size_t i = 0;
  while (i < pieces.size()) {
    const Piece& piece = pieces[i];
    const auto& attributes = runs[piece.runIndex].attributes;
    double fontHeight = metrics.lineHeight(piece.runIndex);
    if (piece.kind == Kind::Break) {
      // A break gives height only to a line with nothing on it. After text it adds 0, so a break
      // in a larger font does not make the line taller.
      builder.add(piece.range(), piece.runIndex, 0, builder.empty() ? fontHeight : 0, false);
      builder.close(piece.range().end(), fontHeight);
      builder.skip(attributes.paragraphSpacing);
      ++i;
      continue;
    }
    if (piece.kind == Kind::Space) {
      // Spaces are added without asking whether they fit. They may run past the width, and the
      // next word then wraps, leaving them at the end of the old line.
      builder.add(piece.range(), piece.runIndex, piece.width, fontHeight, false);
      ++i;
      continue;
    }
    if (piece.kind == Kind::Attachment) {
      Size size = attachmentSize(*attributes.attachment, fontHeight);
      // Wraps only if the line already has content; otherwise the attachment is placed here
      // whatever its width, so no line is closed without content for it.
      if (builder.lineHasContent() && !builder.fits(size.width)) {
        builder.close(piece.location, 0);
      }
      builder.add(piece.range(), piece.runIndex, size.width, size.height, true);
      ++i;
      continue;
    }
    // A word: the word pieces that follow each other without a break opportunity.
    size_t last = i;
    double wordWidth = 0;
    // A change of run is no place to break: a word with a bold half is two pieces but wraps as
    // one. At width 100 with 70 used, halves of 18 and 20 make 38, so both move to the next line.
    while (last < pieces.size() && pieces[last].kind == Kind::Word) {
      wordWidth += pieces[last].width;
      ++last;
    }
    if (builder.lineHasContent() && !builder.fits(wordWidth)) {
      builder.close(piece.location, 0);
    }
    // Asked again because closing the line has put x_ back to 0.
    if (builder.fits(wordWidth)) {
      for (size_t k = i; k < last; ++k) {
        builder.add(pieces[k].range(), pieces[k].runIndex, pieces[k].width,
                    metrics.lineHeight(pieces[k].runIndex), true);
      }
    } else {
      // Too long for a line alone: break between characters, at least one per line.
      for (size_t k = i; k < last; ++k) {
        const Piece& p = pieces[k];
        for (size_t c = p.location; c < p.range().end(); ++c) {
          double w = metrics.width(p.runIndex, text_.textOf({c, 1}));
          // The first character on a line is placed even if it is wider than the layout, so the
          // loop cannot stall. At width 25 with characters of 10, a word of five becomes lines of
          // 2, 2 and 1, and the following text goes on after the last.
          if (builder.lineHasContent() && !builder.fits(w)) builder.close(c, 0);
          builder.add({c, 1}, p.runIndex, w, metrics.lineHeight(p.runIndex), true);
        }
      }
    }
    i = last;
  }
  // Closes a last line that no break ended. Text that ends in a break gets no empty line after it,
  // and empty text gets no lines.
  if (!builder.empty() || builder.start() < text_.length()) {
    builder.close(text_.length(), 0);
  }
  // The small subtraction stops rounding noise from adding a point: 36.0000000001 gives 36, not
  // 37.
  height_ = std::ceil(builder.y() - 1e-9);

  for (const auto& line : lines_) {
    for (const auto& segment : line.segments) {
      const auto& attributes = runs[segment.runIndex].attributes;
      if (!attributes.attachment) continue;
      for (size_t c = segment.range.location; c < segment.range.end(); ++c) {
        if (kindOf(text_.textOf({c, 1}), attributes) != Kind::Attachment) continue;
        // Worked out from the same attachment and line height as during line breaking, so the
        // frame has the size that was reserved.
        Size size = attachmentSize(*attributes.attachment, metrics.lineHeight(segment.runIndex));
        // Attachment characters next to each other in one run share a segment, so they are spread
        // by index: with x 50 and width 20, the third one starts at 90.
        double x = segment.x + size.width * static_cast<double>(c - segment.range.location);
        attachments_.push_back({c,
                                Rect(x, line.frame.maxY() - size.height, size.width, size.height),
                                attributes.attachment});
      }
    }
  }
}

std::vector<StyledTextLine> StyledTextLayout::linesVisibleInRect(const Rect& rect) const {
  std::vector<StyledTextLine> out;
  if (rect.isEmpty()) return out;
  for (const auto& line : lines_) {
    // Compares vertical extents only, and strictly: a line from 20 to 40 is left out for a
    // rectangle that starts at 40. The lines are returned as copies with their segments.
    if (line.frame.minY() < rect.maxY() && line.frame.maxY() > rect.minY()) out.push_back(line);
  }
  return out;
}

std::vector<Rect> StyledTextLayout::framesOfRange(TextRange range) const {
  std::vector<Rect> out;
  for (const auto& line : lines_) {
    Rect frame;
    bool found = false;
    for (const auto& segment : line.segments) {
      TextRange part = segment.range.intersection(range);
      if (part.length == 0) continue;
      // Inside a segment, positions are proportional to characters.
      double perChar = segment.width / static_cast<double>(segment.range.length);
      // In a segment at x 10, 50 wide with 5 characters, characters 2 and 3 cover x 30 to 50. The
      // division is sound because a non-empty part implies a non-empty segment.
      double x0 = segment.x + perChar * static_cast<double>(part.location - segment.range.location);
      Rect r(x0, line.frame.y(), perChar * static_cast<double>(part.length), line.frame.height());
      // Segments of one line are joined into a single rectangle of the full line height.
      frame = found ? frame.unionWith(r) : r;
      found = true;
    }
    if (found) out.push_back(frame);
  }
  return out;
}

std::vector<std::vector<Rect>> StyledTextLayout::framesOfRanges(
    const std::vector<TextRange>& ranges) const {
  std::vector<std::vector<Rect>> frames(ranges.size());
  size_t first = 0;  // the first range that does not end before the line
  for (const auto& line : lines_) {
    while (first < ranges.size() && ranges[first].end() <= line.range.location) ++first;
    // Relies on the order of `ranges`: it stops at the first one that starts at or after the
    // line's end. `first` only moves forward, and a range that spans several lines stays in play
    // until a line starts at or after its end. With lines {0,8} and {8,8}, the ranges {0,3} and
    // {5,10} are both tried on the first line, and only the second on the next.
    for (size_t r = first; r < ranges.size() && ranges[r].location < line.range.end(); ++r) {
      Rect frame;
      bool found = false;
      for (const auto& segment : line.segments) {
        TextRange part = segment.range.intersection(ranges[r]);
        if (part.length == 0) continue;
        double perChar = segment.width / static_cast<double>(segment.range.length);
        double x0 =
            segment.x + perChar * static_cast<double>(part.location - segment.range.location);
        Rect piece(x0, line.frame.y(), perChar * static_cast<double>(part.length),
                   line.frame.height());
        frame = found ? frame.unionWith(piece) : piece;
        found = true;
      }
      // Stored at the range's own index; a range with no characters in the text keeps an empty
      // list.
      if (found) frames[r].push_back(frame);
    }
  }
  return frames;
}

// `measurer` should measure as the one given to the constructor did, since the x positions and
// line heights were fixed then.
void StyledTextLayout::draw(cairo_t* cr, Point origin, TextMeasurer& measurer) const {
  const auto& runs = text_.runs();
  // Only the lines in the clip: a long text shows a few of its thousands of lines at a time.
  double clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
  cairo_clip_extents(cr, &clipX0, &clipY0, &clipX1, &clipY1);
  // The binary search needs lines ordered from top to bottom, which holds because y only grows as
  // lines are closed.
  auto firstLine = std::partition_point(lines_.begin(), lines_.end(), [&](const auto& line) {
    return origin.y + line.frame.maxY() <= clipY0;
  });
  for (auto it = firstLine; it != lines_.end() && origin.y + it->frame.minY() < clipY1; ++it) {
    const StyledTextLine& line = *it;
    for (const auto& segment : line.segments) {
      const auto& attributes = runs[segment.runIndex].attributes;
      // Attachments are not painted here; attachments() tells where they belong.
      if (attributes.attachment) continue;
      // A newline can share a segment with the text before it, so it is cut off before drawing; a
      // segment with nothing else is skipped.
      std::string_view text = text_.textOf(segment.range);
      while (!text.empty() && (text.back() == '\n')) text.remove_suffix(1);
      if (text.empty()) continue;
      double fontHeight = measurer.lineHeight(attributes.font);
      // Segments of smaller fonts sit on the line's bottom, near a common baseline.
      double top = origin.y + line.frame.maxY() - fontHeight;
      double x = origin.x + segment.x;
      cairo_save(cr);
      attributes.color.setSource(cr);
      measurer.drawLine(cr, text, attributes.font, {x, top});
      if (attributes.underline) {
        // At least 1 thick, and growing with the font: 30 points give 2.
        double thickness = std::max(1.0, attributes.font.pointSize() / 15);
        cairo_rectangle(cr, x, top + fontHeight * 0.88, segment.width, thickness);
        cairo_fill(cr);
      }
      // Undoes the colour set for this segment, so the caller's cairo state comes back unchanged.
      cairo_restore(cr);
    }
  }
}

}  // namespace ui
