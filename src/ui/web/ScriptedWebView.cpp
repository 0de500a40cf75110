/*
 * Plays a page load without an engine: loadRequest and navigate share one delegate check, and a
 * refusal changes neither the request nor the loading flag.
 */
#include "ui/web/ScriptedWebView.h"

namespace ui {

void ScriptedWebView::loadRequest(const platform::Url& url) {
  if (navigate(url, WebNavigationType::Other)) loadedUrls_.push_back(url);
}

void ScriptedWebView::stopLoading() {
  ++stops_;
  loading_ = false;
}

bool ScriptedWebView::navigate(const platform::Url& url, WebNavigationType type) {
  if (auto delegate = this->delegate(); delegate && !delegate->shouldStartLoad(*this, url, type)) {
    return false;
  }
  // Set before didStartLoad, so a delegate that asks from there finds the new request already
  // loading.
  request_ = url;
  loading_ = true;
  if (auto delegate = this->delegate()) delegate->didStartLoad(*this);
  return true;
}

void ScriptedWebView::finishLoad() {
  loading_ = false;
  if (auto delegate = this->delegate()) delegate->didFinishLoad(*this);
}

void ScriptedWebView::failLoad(const platform::Error& error) {
  loading_ = false;
  if (auto delegate = this->delegate()) delegate->didFailLoad(*this, error);
}

}  // namespace ui
