/*
 * Builds a see-through overlay with a dark panel and a spinning indicator, both centred when
 * constructed and kept centred by their resizing masks. The status label is left to the user of
 * the view, and its text changes only when updateStatusLabel is called.
 */
#include "app/main/ZubLoadingView.h"

#include "app/models/ZubNetworkStatus.h"
#include "platform/StringTable.h"

namespace {

// With all four margins flexible and the size fixed, a resize is shared out around the subview,
// which stays in the middle.
constexpr unsigned kCentredMargins = ui::FlexibleLeftMargin | ui::FlexibleRightMargin |
                                     ui::FlexibleTopMargin | ui::FlexibleBottomMargin;
constexpr int kNotReachable = 0;

}  // namespace

ZubLoadingView::ZubLoadingView(const ui::Rect& frame) : ui::View(frame) {
  setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
  setAutoresizesSubviews(true);
  setOpaque(false);

  double cx = bounds().midX();
  double cy = bounds().midY();
  // In a 320 by 480 overlay the centre is (160, 240), so the panel starts at (100, 200).
  panelView_ = std::make_shared<ui::View>(
      ui::Rect(cx - kPanelWidth / 2, cy - kPanelHeight / 2, kPanelWidth, kPanelHeight));
  panelView_->setBackgroundColor(ui::Color::rgba(0, 0, 0, kPanelAlpha));
  panelView_->setOpaque(false);
  panelView_->setCornerRadius(kPanelCornerRadius);
  panelView_->setAutoresizingMask(kCentredMargins);
  addSubview(panelView_);

  activityView_ =
      std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::WhiteLarge);
  activityView_->setCenter({cx, cy});
  activityView_->setAutoresizingMask(kCentredMargins);
  addSubview(activityView_);
  activityView_->startAnimating();
}

void ZubLoadingView::updateStatusLabel() {
  // The label is optional, so the call is allowed before one has been assigned.
  if (!statusLabel_) return;
  statusLabel_->setText(ZubNetworkStatus::current() == kNotReachable
                            ? platform::StringTable::localizedString("LOADING_WAITING")
                            : std::string());
}
