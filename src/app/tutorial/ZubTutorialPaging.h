#pragma once

#include <cstddef>
#include <optional>

// The tutorial's pages, identified by what they show.
enum ZubTutorialPage : unsigned {
  ZubTutorialPageWhatsNew = 0,
  ZubTutorialPageWelcome = 1,
  ZubTutorialPageNaturalLanguage = 2,
  ZubTutorialPageAudio = 3,
  ZubTutorialPageThanks = 4,
};

// Where the tutorial's pages sit side by side in its paging scroll view, which page an offset
// shows, and how the overlay controls follow the page. Five pages, or four without the what's-new
// page; every page is one scroll-view width wide. A width of zero (a view not laid out yet) shows
// page 0 and never steps. Pure values; any thread.
//
//   ZubTutorialPaging paging(/*hideWhatsNew=*/true);
//   paging.indexForPage(ZubTutorialPageWelcome);        // 0
//   paging.pageAtOffset(640, 320);                      // 2
class ZubTutorialPaging {
 public:
  // How the close button, the "Continue" button and the dots change when a page comes on.
  enum class OverlayChange {
    None,
    ShowAll,   // unhide all three and fade them in
    HideAll,   // fade all three out, then hide them (the welcome page has its own close button)
    HideNext,  // fade "Continue" out, then hide it (nothing follows the thanks page)
    ShowNext,  // unhide "Continue" and fade it in
  };

  explicit ZubTutorialPaging(bool hideWhatsNew) : hideWhatsNew_(hideWhatsNew) {}

  bool hideWhatsNew() const { return hideWhatsNew_; }
  // 5, or 4 without the what's-new page.
  size_t pageCount() const { return hideWhatsNew_ ? 4 : 5; }
  // The page's position in the scroll view; none for the what's-new page when it is left out and
  // for identifiers that name no page.
  std::optional<size_t> indexForPage(unsigned page) const;
  // The page's horizontal offset for pages `width` wide; none when the page has no position.
  std::optional<double> horizontalOffsetForPage(unsigned page, double width) const;

  // The position that `offsetX` shows (rounded to the nearest position, never negative).
  static size_t pageAtOffset(double offsetX, double width);
  // Whether the dot of `page` is lit while position `position` shows: each dot at its own
  // position, the thanks dot also beyond it.
  bool isDotHighlighted(unsigned page, size_t position) const;

  // The offset "Continue" scrolls to from `offsetX`: one width on, at most the last page; none
  // while the pages rest between positions.
  std::optional<double> nextOffset(double offsetX, double width) const;
  // One width back, at least 0; none while the pages rest between positions.
  std::optional<double> previousOffset(double offsetX, double width) const;
  // The position nearest to `offsetX`, within the first and the last page.
  double snappedOffset(double offsetX, double width) const;

  // How the overlay follows when `position` comes on, given the controls' current state.
  OverlayChange overlayChange(size_t position, bool closeHidden, double nextAlpha,
                              bool nextHidden) const;

 private:
  double lastOffset(double width) const { return static_cast<double>(pageCount() - 1) * width; }

  bool hideWhatsNew_;
};
