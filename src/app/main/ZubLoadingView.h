#pragma once

#include <memory>

#include "ui/ActivityIndicatorView.h"
#include "ui/Geometry.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"

// A full-size waiting overlay: a small dark rounded panel in its centre with a large white
// spinning indicator on it. It resizes with its superview and keeps the panel and the indicator
// centred; it has no background of its own, so what it covers stays visible. The indicator spins
// for the overlay's whole life (a hidden overlay makes no frames). Main loop only.
//
//   auto loading = std::make_shared<ZubLoadingView>(webView->bounds());
//   webView->addSubview(loading);   // ... loading->removeFromSuperview() when the page is there
class ZubLoadingView : public ui::View {
 public:
  static constexpr double kPanelWidth = 120;
  static constexpr double kPanelHeight = 80;
  static constexpr double kPanelCornerRadius = 5;
  static constexpr double kPanelAlpha = 0.5;

  // Fully built, the indicator already animating.
  explicit ZubLoadingView(const ui::Rect& frame);

  const std::shared_ptr<ui::ActivityIndicatorView>& activityView() const { return activityView_; }
  void setActivityView(std::shared_ptr<ui::ActivityIndicatorView> view) {
    activityView_ = std::move(view);
  }
  // Neither is made by the overlay: a user that wants them assigns and places them.
  const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
  void setImageView(std::shared_ptr<ui::ImageView> view) { imageView_ = std::move(view); }
  const std::shared_ptr<ui::Label>& statusLabel() const { return statusLabel_; }
  void setStatusLabel(std::shared_ptr<ui::Label> label) { statusLabel_ = std::move(label); }

  // The dark panel behind the indicator.
  const std::shared_ptr<ui::View>& panelView() const { return panelView_; }

  // Gives the status label, if one was assigned, the text "LOADING_WAITING" while the network is
  // not reachable and an empty text otherwise.
  void updateStatusLabel();

 private:
  std::shared_ptr<ui::View> panelView_;
  std::shared_ptr<ui::ActivityIndicatorView> activityView_;
  std::shared_ptr<ui::ImageView> imageView_;
  std::shared_ptr<ui::Label> statusLabel_;
};
