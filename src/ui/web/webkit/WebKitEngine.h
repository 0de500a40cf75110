#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/web/FencedProxy.h"
#include "ui/web/HostPins.h"
#include "ui/web/WebEngine.h"
#include "ui/web/WebProcessServer.h"
#include "ui/web/webkit/WebKitPage.h"
#include "ui/web/webkit/WebKitViewFamily.h"
#include "ui/web/webkit/WebProcessMemoryWatch.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitDownload WebKitDownload;
typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;
typedef struct _GSubprocess GSubprocess;

namespace ui {

// The web engine on WebKitGTK (GTK 3): GTK initialised on the display (which start opens) the
// first time a page opens or the engine readies one, one ephemeral web context (cookies and caches
// live only as long as the program), every connection made through a proxy of ours that resolves
// each host name once for the session and connects only where the requester may reach
// (FencedProxy), the web process sandboxed wherever bubblewrap can run it (and
// said once where it cannot), and every page in an off-screen window (WebKitPage). Downloads are
// refused. Our own module runs in each web process (extension/): it refuses a page's requests to
// addresses more private than the page's own, with host names resolved by a WebProcessServer of
// this process (with the proxy's pinned answers), which also learns which process shows which page. A web process that holds more
// memory than a page's budget is ended, by the engine (its memory pressure settings) and by a
// watch of ours (WebProcessMemoryWatch), and its pages say so. Every page is made beside a live
// page of the engine (WebKitViewFamily), so that all share one web process, which stays while the
// engine keeps one page: prewarm readies a hidden page (the spare) in steps, and keeps one ready
// after each page it hands out, so that the process lives on between the pages the user opens and
// the next page shows at once. The spare is handed out once it has loaded its empty page (else a
// new page is made and the spare goes); a spare whose web process ended is dropped. The host pumps
// GLib's default main context. Main loop only.
class WebKitEngine : public WebEngine {
 public:
  static WebKitEngine& shared();

  std::string start(const WebEngineOptions& options) override;
  std::unique_ptr<WebEnginePage> createPage(WebEnginePageClient& client, int width,
                                            int height) override;
  bool prewarm() override;
  bool prewarmed() const override {
    return spare_ && spare_->warmedUp() && !spare_->processEnded();
  }

 private:
  WebKitEngine() = default;
  static void downloadStarted(WebKitWebContext* context, WebKitDownload* download, void* self);
  // The toolkit on the display that start opened, started on first need; false when it cannot.
  bool ensureToolkit();
  // Starts asking whether the sandbox can run here, on first need.
  void ensureSandboxProbe();
  // The toolkit's settings (GTK loads its theme with them), applied on first need.
  void applySettings();
  // The web context, made on first need, with the sandbox's answer.
  void ensureContext();
  // Says `warning` through the host, once for each text.
  void warnOnce(const std::string& warning);
  // Our module for the web processes, the server it asks, and the watch of their memory.
  void prepareWebProcesses();
  // The proxy every connection of the pages goes through, set on `data`.
  void prepareProxy(WebKitWebsiteDataManager* data);
  // A page beside the newest live page, so that it shares its web process.
  std::unique_ptr<WebKitPage> makePage(WebEnginePageClient& client, int width, int height);

  bool started_ = false;
  std::string startError_;
  WebEngineOptions options_;
  bool toolkitStarted_ = false;
  bool sandboxProbed_ = false;
  bool settingsApplied_ = false;
  WebKitWebContext* context_ = nullptr;
  // Whether bubblewrap can run the web process's sandbox here, asked when the engine starts and
  // answered (waited for, if need be) when the web context is made.
  GSubprocess* sandboxProbe_ = nullptr;
  // The page readied ahead, handed out by the next createPage once it has warmed up.
  std::unique_ptr<WebKitPage> spare_;
  std::shared_ptr<HostPins> pins_;
  std::unique_ptr<FencedProxy> proxy_;
  std::unique_ptr<WebProcessServer> server_;
  std::unique_ptr<WebProcessMemoryWatch> memoryWatch_;
  std::vector<std::string> warned_;
  // The size of the last page asked for: the spare is made at it.
  int lastWidth_ = 320;
  int lastHeight_ = 460;
  WebKitViewFamily family_;
};

}  // namespace ui
