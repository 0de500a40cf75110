#pragma once

#include "platform/Error.h"
#include "platform/Url.h"

namespace ui {

class WebView;

// Why a web view is about to load a page. The numbers are stable: they are the values delegates
// compare against.
enum class WebNavigationType : int {
  LinkClicked = 0,
  FormSubmitted = 1,
  BackForward = 2,
  Reload = 3,
  FormResubmitted = 4,
  // Loads the program started itself, and every redirect hop.
  Other = 5,
};

// Hears what a web view's loads do. Every method is optional; the defaults allow every load and
// ignore the rest. Calls arrive on the main loop, never from inside the call that started the
// load. Main loop only.
class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;

  // Asked before each load and before each redirect hop is followed; false leaves the page as
  // it is (a refused redirect ends the load with a cancelled error).
  virtual bool shouldStartLoad(WebView& webView, const platform::Url& url, WebNavigationType type) {
    (void)webView, (void)url, (void)type;
    return true;
  }
  virtual void didStartLoad(WebView& webView) { (void)webView; }
  virtual void didFinishLoad(WebView& webView) { (void)webView; }
  // `error` is of kWebUrlLoadingErrorDomain or kWebFrameErrorDomain (WebLoadError.h).
  virtual void didFailLoad(WebView& webView, const platform::Error& error) {
    (void)webView, (void)error;
  }
};

}  // namespace ui
