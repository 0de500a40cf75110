/*
 * Turns page identifiers into positions and scroll offsets into steps. indexForPage is the one
 * place that knows how leaving out the what's-new page shifts the others; offsets, dots and
 * overlay changes build on it. The remaining methods are arithmetic on an offset and a page width.
 */
#include "app/tutorial/ZubTutorialPaging.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Whether `offsetX` lies on a page boundary, compared in whole points as the pages are laid out.
bool onBoundary(double offsetX, double width) {
  auto whole = static_cast<int64_t>(width);
  // A width below 1 truncates to 0 and would make the remainder below a division by zero.
  if (whole <= 0 || !std::isfinite(offsetX)) return false;
  return static_cast<int64_t>(offsetX) % whole == 0;
}

}  // namespace

std::optional<size_t> ZubTutorialPaging::indexForPage(unsigned page) const {
  if (page > ZubTutorialPageThanks) return std::nullopt;
  if (!hideWhatsNew_) return page;
  if (page == ZubTutorialPageWhatsNew) return std::nullopt;
  // Everything after the missing page moves up by one, so the thanks page goes from 4 to 3.
  return page - 1;
}

std::optional<double> ZubTutorialPaging::horizontalOffsetForPage(unsigned page,
                                                                 double width) const {
  std::optional<size_t> index = indexForPage(page);
  if (!index) return std::nullopt;
  return static_cast<double>(*index) * width;
}

size_t ZubTutorialPaging::pageAtOffset(double offsetX, double width) {
  // Written as a negation so that a NaN width is caught too.
  if (!(width > 0) || !std::isfinite(offsetX)) return 0;
  // Halves round away from zero: 480 / 320 is 1.5 and gives position 2.
  float page = std::round(static_cast<float>(offsetX / width));
  return page > 0 ? static_cast<size_t>(page) : 0;
}

bool ZubTutorialPaging::isDotHighlighted(unsigned page, size_t position) const {
  std::optional<size_t> index = indexForPage(page);
  if (!index) return false;
  if (page == ZubTutorialPageThanks) return position >= *index;
  return position == *index;
}

std::optional<double> ZubTutorialPaging::nextOffset(double offsetX, double width) const {
  double target = offsetX + width;
  if (!onBoundary(target, width)) return std::nullopt;
  // With five pages of 320, a step from 1280 aims at 1600 and is held at 1280.
  return std::min(target, lastOffset(width));
}

std::optional<double> ZubTutorialPaging::previousOffset(double offsetX, double width) const {
  // From offset 0 the target -320 still counts as a boundary, so the result is 0 rather than none.
  double target = offsetX - width;
  if (!onBoundary(target, width)) return std::nullopt;
  return std::max(target, 0.0);
}

double ZubTutorialPaging::snappedOffset(double offsetX, double width) const {
  if (!(width > 0) || !std::isfinite(offsetX)) return 0;
  double position = std::round(static_cast<float>(offsetX / width));
  return std::clamp(position * width, 0.0, lastOffset(width));
}

ZubTutorialPaging::OverlayChange ZubTutorialPaging::overlayChange(size_t position, bool closeHidden,
                                                                  double nextAlpha,
                                                                  bool nextHidden) const {
  // Both pages have a position in either layout, so these optionals are never empty.
  size_t welcome = *indexForPage(ZubTutorialPageWelcome);
  size_t thanks = *indexForPage(ZubTutorialPageThanks);
  if (closeHidden) return position == welcome ? OverlayChange::None : OverlayChange::ShowAll;
  if (position == welcome) return OverlayChange::HideAll;
  // Testing the alpha avoids a second fade once "Continue" is transparent.
  if (position >= thanks) return nextAlpha > 0 ? OverlayChange::HideNext : OverlayChange::None;
  return nextHidden ? OverlayChange::ShowNext : OverlayChange::None;
}
