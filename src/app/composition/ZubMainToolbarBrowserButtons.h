#pragma once

#include <memory>

#include "app/browser/WebBrowserToolbar.h"

class ZubMainViewController;

// The browser buttons of the main screen's toolbar, for the in-app web browser. Holds the main
// screen weakly: once it is gone every call does nothing. Main loop only.
class ZubMainToolbarBrowserButtons : public WebBrowserToolbar {
 public:
  explicit ZubMainToolbarBrowserButtons(std::weak_ptr<ZubMainViewController> main)
      : main_(std::move(main)) {}

  bool backEnabled() const override;
  void setBackEnabled(bool enabled) override;
  void setForwardEnabled(bool enabled) override;
  void setLoading(bool loading) override;
  void showBrowserControls(bool animated) override;
  void hideBrowserControls(bool animated) override;

 private:
  std::weak_ptr<ZubMainViewController> main_;
};
