#pragma once

#include "platform/Url.h"
#include "ui/ViewController.h"

// The in-app web browser as the main screen drives it: pushed on the main screen's inner
// navigation stack, given its first page, and worked by the toolbar's back, forward, reload and
// stop buttons while it is the top screen. A browser opened with its navigation hidden shows and
// hides the toolbar's browser buttons itself. Main loop only.
//
//   auto browser = makeWebBrowser();                 // some ZubWebBrowserScreen
//   navigation->pushViewController(browser, true);
//   browser->loadUrl(url);
class ZubWebBrowserScreen : public ui::ViewController {
 public:
  ~ZubWebBrowserScreen() override = default;

  // Starts loading `url` as the browser's current page.
  virtual void loadUrl(const platform::Url& url) = 0;
  // The page before / after the current one in the browser's history; nothing when there is none.
  virtual void goBack() = 0;
  virtual void goForward() = 0;
  // Loads the current page again / stops the load under way.
  virtual void refresh() = 0;
  virtual void stopLoading() = 0;
  // True when the browser was opened without its navigation: the main screen then leaves the
  // browser buttons to it.
  virtual bool navigationHidden() const = 0;
};
