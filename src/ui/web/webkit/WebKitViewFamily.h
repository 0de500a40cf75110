#pragma once

#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace ui {

// The engine's live web views whose web process runs, so that a new page is made beside one of
// them (WebKit's related view) and shares its web process instead of starting one of its own:
// while the engine keeps one view (the page readied ahead, or a page shown), that process stays,
// and the next page shows without waiting for a process to start. A view leaves the family when
// it is finalized or when its web process ends (a crash, or killed). Holds no reference. Main loop
// only.
class WebKitViewFamily {
 public:
  WebKitViewFamily() = default;
  ~WebKitViewFamily();
  WebKitViewFamily(const WebKitViewFamily&) = delete;
  WebKitViewFamily& operator=(const WebKitViewFamily&) = delete;

  void add(WebKitWebView* view);
  // The newest member, or null when none is left.
  WebKitWebView* newest() const { return views_.empty() ? nullptr : views_.back(); }

 private:
  static void finalized(void* self, void* view);
  static void processEnded(WebKitWebView* view, int reason, void* self);
  void remove(WebKitWebView* view);

  std::vector<WebKitWebView*> views_;
};

}  // namespace ui
