#pragma once

// The main screen's toolbar as the in-app web browser works it: the enabled state of back and
// forward, the stop and reload buttons (one shown at a time), and the browser box itself. Main
// loop only.
class WebBrowserToolbar {
 public:
  virtual ~WebBrowserToolbar() = default;

  virtual bool backEnabled() const = 0;
  virtual void setBackEnabled(bool enabled) = 0;
  virtual void setForwardEnabled(bool enabled) = 0;
  // While a page loads the stop button shows and reload hides; afterwards the reverse.
  virtual void setLoading(bool loading) = 0;
  virtual void showBrowserControls(bool animated) = 0;
  virtual void hideBrowserControls(bool animated) = 0;
};
