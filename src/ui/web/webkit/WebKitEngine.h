#pragma once

#include <memory>
#include <string>

#include "ui/web/WebEngine.h"
#include "ui/web/webkit/WebKitPage.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitDownload WebKitDownload;

namespace ui {

// The web engine on WebKitGTK (GTK 3): GTK initialised on the display the first time a page
// opens, one ephemeral web context (cookies and caches live only as long as the program), the
// web process sandboxed wherever bubblewrap can run it, and every page in an off-screen window
// (WebKitPage). Downloads are refused. prewarm readies one hidden page whose web process starts
// at once; the first page asked for afterwards is that page when it has loaded its empty page
// (else a new one, and the spare goes). The host pumps GLib's default main context. Main loop
// only.
class WebKitEngine : public WebEngine {
 public:
  static WebKitEngine& shared();

  std::string start(const WebEngineOptions& options) override;
  std::unique_ptr<WebEnginePage> createPage(WebEnginePageClient& client, int width,
                                            int height) override;
  void prewarm() override;
  bool prewarmed() const override { return spare_ && spare_->warmedUp(); }

 private:
  WebKitEngine() = default;
  static void downloadStarted(WebKitWebContext* context, WebKitDownload* download, void* self);

  bool started_ = false;
  std::string startError_;
  WebEngineOptions options_;
  WebKitWebContext* context_ = nullptr;
  // Made by prewarm and handed out by the first createPage once it has warmed up.
  std::unique_ptr<WebKitPage> spare_;
  bool prewarmed_ = false;
  bool pageMade_ = false;
};

}  // namespace ui
