/*
 * Keeps a text layout in step with the view's width and lays the delegate's views over it. A new
 * text or a new width goes through relayout and then rebuildCustomViews, in that order, because
 * the signature and the overlay frames are both read from the new layout. A matching signature
 * keeps the existing overlay views; a new delegate clears viewsBuilt_, so they are made again.
 * Drawing only paints the stored layout.
 */
#include "ui/text/StyledTextView.h"

#include "platform/Log.h"
#include "ui/TextMeasurer.h"

namespace ui {

StyledTextView::StyledTextView(const Rect& frame) : View(frame) {
  setOpaque(false);
  relayout(StyledText());
}

void StyledTextView::relayout(StyledText text) {
  auto measurer = TextMeasurer::current();
  layout_ = StyledTextLayout(std::move(text), bounds().width(), *measurer);
}

void StyledTextView::setStyledText(StyledText text) {
  relayout(std::move(text));
  rebuildCustomViews();
  setNeedsDisplay();
}

void StyledTextView::setDelegate(std::weak_ptr<StyledTextViewDelegate> delegate) {
  delegate_ = std::move(delegate);
  viewsBuilt_ = false;
  rebuildCustomViews();
}

Rect StyledTextView::textFrame() const {
  Rect f = frame();
  return Rect(f.x(), f.y(), f.width(), layout_.height());
}

Size StyledTextView::sizeThatFits(Size size) const {
  (void)size;
  return {bounds().width(), layout_.height()};
}

void StyledTextView::layoutSubviews() {
  if (bounds().width() != layout_.width()) {
    // relayout takes over its argument and replaces layout_, so the text is copied out first.
    relayout(StyledText(layout_.text()));
    rebuildCustomViews();
    setNeedsDisplay();
  }
}

std::string StyledTextView::viewSignature() const {
  const StyledText& text = layout_.text();
  // At width 281, the text "ab" with a link over both characters gives "281", "ab" and "0,2," plus
  // the URL and identifier, with \x1f between the parts.
  std::string s = platform::stringf("%g\x1f", layout_.width());
  s += text.string();
  for (const auto& link : text.linkRanges()) {
    s += platform::stringf("\x1f%zu,%zu,", link.range.location, link.range.length);
    s += link.url.absoluteString();
    s += ',';
    s += link.identifier;
  }
  for (const auto& placement : layout_.attachments()) {
    s +=
        platform::stringf("\x1f@%zu,%s", placement.index, placement.attachment->contentUrl.c_str());
  }
  return s;
}

void StyledTextView::rebuildCustomViews() {
  std::string signature = viewSignature();
  if (viewsBuilt_ && signature == signature_) return;
  // Last first: each is then found at once among the subviews.
  for (auto it = customViews_.rbegin(); it != customViews_.rend(); ++it)
    (*it)->removeFromSuperview();
  customViews_.clear();
  signature_ = std::move(signature);
  auto owner = delegate();
  // Stays false without a delegate, so the early return above is taken only after a build that had
  // one to ask.
  viewsBuilt_ = owner != nullptr;
  if (!owner) return;
  for (const auto& placement : layout_.attachments()) {
    if (auto view = owner->viewForAttachment(*this, *placement.attachment, placement.frame)) {
      addSubview(view);
      customViews_.push_back(view);
    }
  }
  // The frames of every link in one pass over the lines: a text may hold thousands of links.
  std::vector<StyledText::LinkRange> links = layout_.text().linkRanges();
  std::vector<TextRange> ranges;
  ranges.reserve(links.size());
  for (const auto& link : links) ranges.push_back(link.range);
  // The result runs parallel to links: frames[i] holds the rectangles of links[i], one for each
  // line it touches.
  std::vector<std::vector<Rect>> frames = layout_.framesOfRanges(ranges);
  for (size_t i = 0; i < links.size(); ++i) {
    for (const Rect& frame : frames[i]) {
      if (frame.isEmpty()) continue;
      if (auto view = owner->viewForLink(*this, links[i].url, links[i].identifier, frame)) {
        addSubview(view);
        customViews_.push_back(view);
      }
    }
  }
}

void StyledTextView::drawRect(cairo_t* cr, const Rect& rect) {
  View::drawRect(cr, rect);
  layout_.draw(cr, {0, 0}, *TextMeasurer::current());
}

}  // namespace ui
