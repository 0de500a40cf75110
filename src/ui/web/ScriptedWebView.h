#pragma once

#include <optional>
#include <vector>

#include "ui/web/WebView.h"

namespace ui {

// A web view for tests: it fetches nothing. It records what it is asked to do, and the test
// plays the engine's part (navigate, finishLoad, failLoad, the history flags). Main loop only.
//
//   auto web = std::make_shared<ScriptedWebView>(Rect(0, 0, 320, 400));
//   screen->setWebView(web);
//   web->navigate(url, WebNavigationType::LinkClicked);   // asks the delegate
//   web->failLoad(webLoadingError(WebUrlLoadingCode::TimedOut));
class ScriptedWebView : public WebView {
 public:
  explicit ScriptedWebView(const Rect& frame = Rect()) : WebView(frame) {}

  // WebView. loadRequest asks the delegate (Other) and, when allowed, records the URL as the
  // load under way; the others only count.
  void loadRequest(const platform::Url& url) override;
  std::optional<platform::Url> request() const override { return request_; }
  void reload() override { ++reloads_; }
  void stopLoading() override;
  bool isLoading() const override { return loading_; }
  void goBack() override { ++backs_; }
  void goForward() override { ++forwards_; }
  bool canGoBack() const override { return canGoBack_; }
  bool canGoForward() const override { return canGoForward_; }

  // What was asked.
  const std::vector<platform::Url>& loadedUrls() const { return loadedUrls_; }
  int reloads() const { return reloads_; }
  int stops() const { return stops_; }
  int backs() const { return backs_; }
  int forwards() const { return forwards_; }

  // The engine's part.
  void setCanGoBack(bool value) { canGoBack_ = value; }
  void setCanGoForward(bool value) { canGoForward_ = value; }
  void setRequest(std::optional<platform::Url> url) { request_ = std::move(url); }
  // Asks the delegate about a load of `url`; true (and the load under way) when allowed, or when
  // there is no delegate.
  bool navigate(const platform::Url& url, WebNavigationType type);
  void finishLoad();
  void failLoad(const platform::Error& error);

 private:
  std::optional<platform::Url> request_;
  std::vector<platform::Url> loadedUrls_;
  bool loading_ = false;
  bool canGoBack_ = false;
  bool canGoForward_ = false;
  int reloads_ = 0;
  int stops_ = 0;
  int backs_ = 0;
  int forwards_ = 0;
};

}  // namespace ui
