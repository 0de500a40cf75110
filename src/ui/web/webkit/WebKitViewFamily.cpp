#include "ui/web/webkit/WebKitViewFamily.h"

#include <algorithm>

#include <webkit2/webkit2.h>

namespace ui {

WebKitViewFamily::~WebKitViewFamily() {
  for (WebKitWebView* view : views_) {
    g_object_weak_unref(G_OBJECT(view), reinterpret_cast<GWeakNotify>(&finalized), this);
    g_signal_handlers_disconnect_by_data(view, this);
  }
}

void WebKitViewFamily::add(WebKitWebView* view) {
  if (view == nullptr || std::find(views_.begin(), views_.end(), view) != views_.end()) return;
  views_.push_back(view);
  g_object_weak_ref(G_OBJECT(view), reinterpret_cast<GWeakNotify>(&finalized), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&processEnded), this);
}

void WebKitViewFamily::finalized(void* self, void* view) {
  auto* family = static_cast<WebKitViewFamily*>(self);
  // The view is gone: nothing to disconnect or unreference.
  family->views_.erase(
      std::remove(family->views_.begin(), family->views_.end(), static_cast<WebKitWebView*>(view)),
      family->views_.end());
}

void WebKitViewFamily::processEnded(WebKitWebView* view, int, void* self) {
  static_cast<WebKitViewFamily*>(self)->remove(view);
}

void WebKitViewFamily::remove(WebKitWebView* view) {
  auto found = std::find(views_.begin(), views_.end(), view);
  if (found == views_.end()) return;
  views_.erase(found);
  g_object_weak_unref(G_OBJECT(view), reinterpret_cast<GWeakNotify>(&finalized), this);
  g_signal_handlers_disconnect_by_data(view, this);
}

}  // namespace ui
