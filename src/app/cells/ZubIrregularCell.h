#pragma once

#include <memory>

#include "app/cells/ZubIrregularCellBubbleView.h"
#include "app/cells/ZubIrregularCellDelegate.h"
#include "ui/TableViewCell.h"

// A table row carrying its piece of a bubble that spreads over several rows, plus the pieces of
// the previous and next rows' bubbles that reach into it, each with a selected look. Selecting or
// highlighting the row fades its own selected look in or out; the table's owner fades the
// neighbours' looks with setPreviousActive / setNextActive. The row makes no pieces: whoever
// configures it supplies them (and adds them to the row), and anything asked of a piece that was
// not supplied does nothing. Main loop only.
//
//   cell->setBubble(piece);
//   cell->setSelectedBubble(selectedPiece);
//   cell->setFirstRow(true);
class ZubIrregularCell : public ui::TableViewCell {
 public:
  // Seconds an animated fade takes.
  static constexpr double kFadeDuration = 0.2;

  explicit ZubIrregularCell(std::string reuseIdentifier = {});

  bool firstRow() const { return firstRow_; }
  // Also sets the flag on all six pieces and redraws the row and the pieces.
  void setFirstRow(bool value);
  bool lastRow() const { return lastRow_; }
  void setLastRow(bool value);
  bool hasDisclosure() const { return hasDisclosure_; }
  // Also sets the flag on the row's own piece and its selected look, and redraws the row.
  void setHasDisclosure(bool value);

  using Piece = std::shared_ptr<ZubIrregularCellBubbleView>;
  const Piece& nextBubbleFragment() const { return nextBubbleFragment_; }
  void setNextBubbleFragment(Piece piece) { nextBubbleFragment_ = std::move(piece); }
  const Piece& nextSelectedBubbleFragment() const { return nextSelectedBubbleFragment_; }
  void setNextSelectedBubbleFragment(Piece piece) {
    nextSelectedBubbleFragment_ = std::move(piece);
  }
  const Piece& previousSelectedBubbleFragment() const { return previousSelectedBubbleFragment_; }
  void setPreviousSelectedBubbleFragment(Piece piece) {
    previousSelectedBubbleFragment_ = std::move(piece);
  }
  const Piece& previousBubbleFragment() const { return previousBubbleFragment_; }
  void setPreviousBubbleFragment(Piece piece) { previousBubbleFragment_ = std::move(piece); }
  const Piece& bubble() const { return bubble_; }
  void setBubble(Piece piece) { bubble_ = std::move(piece); }
  const Piece& selectedBubble() const { return selectedBubble_; }
  void setSelectedBubble(Piece piece) { selectedBubble_ = std::move(piece); }

  std::shared_ptr<ZubIrregularCellDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ZubIrregularCellDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  void setSelected(bool selected, bool animated = false) override;
  void setHighlighted(bool highlighted, bool animated = false) override;

  // Fades the row's selected look in (active) or out, over kFadeDuration when animated, then
  // tells the delegate.
  void setActive(bool active, bool animated);
  // The same for the selected looks of the previous and next rows' pieces; no delegate is told.
  void setPreviousActive(bool active, bool animated);
  void setNextActive(bool active, bool animated);

 private:
  static void fade(const Piece& piece, bool active, bool animated);
  template <class Apply>
  void forEachPiece(Apply apply);

  bool firstRow_ = false;
  bool lastRow_ = false;
  bool hasDisclosure_ = false;
  Piece nextBubbleFragment_;
  Piece nextSelectedBubbleFragment_;
  Piece previousSelectedBubbleFragment_;
  Piece previousBubbleFragment_;
  Piece bubble_;
  Piece selectedBubble_;
  std::weak_ptr<ZubIrregularCellDelegate> delegate_;
};
