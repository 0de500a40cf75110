/*
 * Keeps the text with anchor and caret as byte offsets, and builds the boundaries when a move
 * first needs them after a change. Each change of the text has to drop those boundaries and reset
 * both offsets, as setText and replace do, since they describe the old text. move and deletion
 * share target, so a deletion without a selection removes what the same move would cross.
 */
#include "ui/TextEditing.h"

#include <algorithm>

namespace ui {

const TextBoundaries& TextEditing::boundaries() const {
  if (!boundaries_) boundaries_.emplace(text_);
  return *boundaries_;
}

void TextEditing::setText(std::string text) {
  text_ = std::move(text);
  boundaries_.reset();
  anchor_ = caret_ = text_.size();
}

ByteRange TextEditing::selection() const {
  size_t start = std::min(anchor_, caret_);
  return {start, std::max(anchor_, caret_) - start};
}

std::string TextEditing::selectedText() const {
  ByteRange range = selection();
  return text_.substr(range.location, range.length);
}

void TextEditing::moveTo(size_t offset, bool extend) {
  caret_ = boundaries().caretAtOrBefore(std::min(offset, text_.size()));
  if (!extend) anchor_ = caret_;
}

size_t TextEditing::target(Direction direction, Unit unit) const {
  switch (unit) {
    case Unit::Character:
      return direction == Forward ? boundaries().nextCaret(caret_)
                                  : boundaries().previousCaret(caret_);
    case Unit::Word:
      return direction == Forward ? boundaries().nextWordEnd(caret_)
                                  : boundaries().previousWordStart(caret_);
    case Unit::Line:
      return direction == Forward ? text_.size() : 0;
  }
  return caret_;
}

void TextEditing::move(Direction direction, Unit unit, bool extend) {
  // With bytes 1 to 4 of "abcdef" selected, Forward puts the caret at 4, not 5. Word and line
  // moves start from the caret even with a selection.
  if (!extend && hasSelection() && unit == Unit::Character) {
    ByteRange range = selection();
    anchor_ = caret_ = direction == Forward ? range.end() : range.location;
    return;
  }
  caret_ = target(direction, unit);
  if (!extend) anchor_ = caret_;
}

void TextEditing::selectAll() {
  anchor_ = 0;
  caret_ = text_.size();
}

ByteRange TextEditing::deletion(Direction direction, Unit unit) const {
  if (hasSelection()) return selection();
  size_t other = target(direction, unit);
  size_t start = std::min(other, caret_);
  return {start, std::max(other, caret_) - start};
}

void TextEditing::replace(ByteRange range, const std::string& replacement) {
  range.location = std::min(range.location, text_.size());
  // Location is clamped first, so the subtraction cannot wrap, and a huge length never enters a
  // sum.
  range.length = std::min(range.length, text_.size() - range.location);
  text_.replace(range.location, range.length, replacement);
  boundaries_.reset();
  anchor_ = caret_ = range.location + replacement.size();
}

}  // namespace ui
