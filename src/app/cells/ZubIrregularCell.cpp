/*
 * Passes a row's flags on to its bubble pieces and turns selection and highlight into fades of the
 * selected look. Both setSelected and setHighlighted run the base class first and then meet in
 * setActive, which starts the fade and then tells the delegate. The neighbours' looks have their
 * own entry points, which touch nothing but one piece's alpha.
 */
#include "app/cells/ZubIrregularCell.h"

ZubIrregularCell::ZubIrregularCell(std::string reuseIdentifier)
    : ui::TableViewCell(std::move(reuseIdentifier)) {
  // The row leaves its subviews' frames alone when its size changes, and without clipping a piece
  // may draw past the row's edges.
  setAutoresizesSubviews(false);
  setClipsToBounds(false);
  contentView()->setOpaque(false);
}

// Visits the six pieces and skips those not supplied, so callers need no null checks. A piece
// supplied after a flag was set does not receive that flag from here.
template <class Apply>
void ZubIrregularCell::forEachPiece(Apply apply) {
  for (const Piece* piece :
       {&bubble_, &selectedBubble_, &previousBubbleFragment_, &previousSelectedBubbleFragment_,
        &nextBubbleFragment_, &nextSelectedBubbleFragment_}) {
    if (*piece) apply(**piece);
  }
}

void ZubIrregularCell::setFirstRow(bool value) {
  firstRow_ = value;
  // The flags reach the pieces before any redraw is asked for, so a redraw finds the new value.
  forEachPiece([value](ZubIrregularCellBubbleView& piece) { piece.setFirstRow(value); });
  setNeedsDisplay();
  forEachPiece([](ZubIrregularCellBubbleView& piece) { piece.setNeedsDisplay(); });
}

void ZubIrregularCell::setLastRow(bool value) {
  lastRow_ = value;
  forEachPiece([value](ZubIrregularCellBubbleView& piece) { piece.setLastRow(value); });
  setNeedsDisplay();
  forEachPiece([](ZubIrregularCellBubbleView& piece) { piece.setNeedsDisplay(); });
}

// Only the row's own two pieces take the flag; the four fragments of neighbouring bubbles keep
// theirs.
void ZubIrregularCell::setHasDisclosure(bool value) {
  hasDisclosure_ = value;
  if (bubble_) bubble_->setHasDisclosure(value);
  if (selectedBubble_) selectedBubble_->setHasDisclosure(value);
  setNeedsDisplay();
}

void ZubIrregularCell::setSelected(bool selected, bool animated) {
  ui::TableViewCell::setSelected(selected, animated);
  setActive(selected, animated);
}

void ZubIrregularCell::setHighlighted(bool highlighted, bool animated) {
  ui::TableViewCell::setHighlighted(highlighted, animated);
  setActive(highlighted, animated);
}

// Without animation the duration is 0, so both cases share one path. The block refers to the row's
// own member, not a copy, and checks it for null when it runs.
void ZubIrregularCell::fade(const Piece& piece, bool active, bool animated) {
  ui::View::animateWithDuration(animated ? kFadeDuration : 0, [&piece, active] {
    if (piece) piece->setAlpha(active ? 1 : 0);
  });
}

void ZubIrregularCell::setActive(bool active, bool animated) {
  fade(selectedBubble_, active, animated);
  if (auto delegate = delegate_.lock()) delegate->willSetActive(active, *this, animated);
}

// Since no delegate is told, a delegate may call this on other rows from willSetActive without
// being called back.
void ZubIrregularCell::setPreviousActive(bool active, bool animated) {
  fade(previousSelectedBubbleFragment_, active, animated);
}

void ZubIrregularCell::setNextActive(bool active, bool animated) {
  fade(nextSelectedBubbleFragment_, active, animated);
}
