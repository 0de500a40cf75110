#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "ui/TextBoundaries.h"

namespace ui {

// A range of a text, in bytes of its UTF-8 text.
struct ByteRange {
  size_t location = 0;
  size_t length = 0;
  size_t end() const { return location + length; }
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// One line of text being edited: the text, the caret, and the selection that runs from an anchor
// to the caret, as a desktop text field keeps them. The caret stands only between characters
// (TextBoundaries). Moves by character, by word or to an end of the line, each either moving
// the caret (a selection collapses) or extending the selection. Main loop only (a value).
//
//   TextEditing editing;
//   editing.setText("abcdef");
//   editing.move(TextEditing::Back, TextEditing::Unit::Character, false);  // caret before "f"
//   editing.replace(editing.selection(), "X");                           // "abcdeXf"
class TextEditing {
 public:
  enum Direction : bool { Back = false, Forward = true };
  enum class Unit { Character, Word, Line };

  const std::string& text() const { return text_; }
  // Replaces the text; the caret goes to its end, with nothing selected.
  void setText(std::string text);

  size_t caret() const { return caret_; }
  size_t anchor() const { return anchor_; }
  // From the anchor to the caret, in text order; empty (at the caret) without a selection.
  ByteRange selection() const;
  bool hasSelection() const { return anchor_ != caret_; }
  std::string selectedText() const;

  // Puts the caret at `offset` (the caret position at or before it); with `extend` the anchor
  // stays, so the selection runs from it to there.
  void moveTo(size_t offset, bool extend);
  // Moves the caret one unit back or forward. Without `extend` a selection collapses to its
  // start (back) or end (forward) when moving by character, as desktop fields do.
  void move(Direction direction, Unit unit, bool extend);
  void selectAll();
  // What deleting one unit back (Backspace) or forward (Delete) removes: the selection when
  // there is one, else the unit beside the caret (empty at the start or end).
  ByteRange deletion(Direction direction, Unit unit) const;
  // Replaces `range` (clamped to the text) by `replacement`; the caret follows the replacement,
  // with nothing selected.
  void replace(ByteRange range, const std::string& replacement);

 private:
  const TextBoundaries& boundaries() const;
  size_t target(Direction direction, Unit unit) const;

  std::string text_;
  size_t anchor_ = 0;
  size_t caret_ = 0;
  mutable std::optional<TextBoundaries> boundaries_;
};

}  // namespace ui
