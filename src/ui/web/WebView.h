#pragma once

#include <memory>
#include <optional>

#include "platform/Url.h"
#include "ui/View.h"
#include "ui/web/WebViewDelegate.h"

namespace ui {

// A view that shows web pages and keeps their history. This is the interface the screens use;
// EngineWebView shows the pages with the web engine (WebKitGTK), ScriptedWebView is the fake for
// tests. The delegate is a weak reference, asked before every load (WebViewDelegate).
// Main loop only.
//
//   auto web = std::make_shared<EngineWebView>(bounds);
//   web->setDelegate(weak_from_this());
//   web->loadRequest(*platform::Url::parse("https://example.org/"));
class WebView : public View {
 public:
  using View::View;

  std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // Loads `url` as a program-started load (WebNavigationType::Other): the delegate is asked
  // first, and the page joins the history when it has arrived.
  virtual void loadRequest(const platform::Url& url) = 0;
  // The page being loaded, else the page shown; nothing before the first load.
  virtual std::optional<platform::Url> request() const = 0;
  // Loads the current page again; nothing when there is none.
  virtual void reload() = 0;
  // Ends the load under way, if any; the page shown stays.
  virtual void stopLoading() = 0;
  virtual bool isLoading() const = 0;
  // Moves through the history; nothing when there is no page that way.
  virtual void goBack() = 0;
  virtual void goForward() = 0;
  virtual bool canGoBack() const = 0;
  virtual bool canGoForward() const = 0;

 private:
  std::weak_ptr<WebViewDelegate> delegate_;
};

}  // namespace ui
