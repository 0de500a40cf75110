#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/web/WebEngine.h"
#include "ui/web/WebProcessServer.h"
#include "ui/web/webkit/WebKitPage.h"
#include "ui/web/webkit/WebProcessMemoryWatch.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitDownload WebKitDownload;
typedef struct _GSubprocess GSubprocess;

namespace ui {

// The web engine on WebKitGTK (GTK 3): GTK initialised on the display the first time a page
// opens, one ephemeral web context (cookies and caches live only as long as the program, made with
// the first page), the web process sandboxed wherever bubblewrap can run it (and said once where
// it cannot), and every page in an off-screen window (WebKitPage). Downloads are refused. Our own
// module runs in each web process (extension/): it refuses a page's requests to addresses more
// private than the page's own, with host names resolved by a WebProcessServer of this process,
// which also learns which process shows which page. A web process that holds more memory than a
// page's budget is ended, by the engine (its memory pressure settings) and by a watch of ours
// (WebProcessMemoryWatch), and its pages say so.
// prewarm readies one hidden page whose web process starts at once; the first page asked for
// afterwards is that page when it has loaded its empty page (else a new one, and the spare goes).
// The host pumps GLib's default main context. Main loop only.
class WebKitEngine : public WebEngine {
 public:
  static WebKitEngine& shared();

  std::string start(const WebEngineOptions& options) override;
  std::unique_ptr<WebEnginePage> createPage(WebEnginePageClient& client, int width,
                                            int height) override;
  bool prewarm() override;
  bool prewarmed() const override { return spare_ && spare_->warmedUp(); }

 private:
  WebKitEngine() = default;
  static void downloadStarted(WebKitWebContext* context, WebKitDownload* download, void* self);
  // The web context, made on first need, with the sandbox's answer.
  void ensureContext();
  // Says `warning` through the host, once for each text.
  void warnOnce(const std::string& warning);
  // Our module for the web processes, the server it asks, and the watch of their memory.
  void prepareWebProcesses();

  bool started_ = false;
  std::string startError_;
  WebEngineOptions options_;
  WebKitWebContext* context_ = nullptr;
  // Whether bubblewrap can run the web process's sandbox here, asked when the engine starts and
  // answered (waited for, if need be) when the web context is made.
  GSubprocess* sandboxProbe_ = nullptr;
  // Made by prewarm and handed out by the first createPage once it has warmed up.
  std::unique_ptr<WebKitPage> spare_;
  bool prewarmed_ = false;
  bool pageMade_ = false;
  std::unique_ptr<WebProcessServer> server_;
  std::unique_ptr<WebProcessMemoryWatch> memoryWatch_;
  std::vector<std::string> warned_;
};

}  // namespace ui
