#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/View.h"
#include "ui/text/StyledText.h"
#include "ui/text/StyledTextLayout.h"
#include "ui/text/StyledTextViewDelegate.h"

namespace ui {

// Lays out and draws styled text at the view's width (the text measurer in force does the
// metrics), and lays the delegate's views over it: one per link per line the link is on, and
// one per attachment. Setting the text lays it out at once; a text that only differs in colours
// keeps the views already made, so a pressed link button survives a change of link colours.
// The delegate is a weak reference. Main loop only.
//
//   auto view = std::make_shared<StyledTextView>(Rect(0, 0, 281, 0));
//   view->setDelegate(weak_from_this());
//   view->setStyledText(text);
//   view->setFrame(view->textFrame());
class StyledTextView : public View {
 public:
  explicit StyledTextView(const Rect& frame = Rect());

  const StyledText& styledText() const { return layout_.text(); }
  // Lays `text` out at the view's width; pass an rvalue to hand the text over without a copy.
  void setStyledText(StyledText text);
  std::shared_ptr<StyledTextViewDelegate> delegate() const { return delegate_.lock(); }
  // Asks the new delegate for its views at once.
  void setDelegate(std::weak_ptr<StyledTextViewDelegate> delegate);

  // The laid-out text.
  const StyledTextLayout& layoutFrame() const { return layout_; }
  // The frame of the laid-out text in the superview's coordinates: the view's origin and width,
  // the text's height.
  Rect textFrame() const;
  std::vector<StyledTextLine> linesVisibleInRect(const Rect& rect) const {
    return layout_.linesVisibleInRect(rect);
  }
  // The views made by the delegate, in the order they were asked for.
  const std::vector<std::shared_ptr<View>>& customViews() const { return customViews_; }

  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;
  void drawRect(cairo_t* cr, const Rect& rect) override;

 private:
  void relayout(StyledText text);
  // What the delegate's views depend on: the width, the characters, links and attachments.
  std::string viewSignature() const;
  void rebuildCustomViews();

  StyledTextLayout layout_;
  std::weak_ptr<StyledTextViewDelegate> delegate_;
  std::vector<std::shared_ptr<View>> customViews_;
  std::string signature_;
  bool viewsBuilt_ = false;
};

}  // namespace ui
