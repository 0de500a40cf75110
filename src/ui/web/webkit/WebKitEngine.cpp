#include "ui/web/webkit/WebKitEngine.h"

#include <algorithm>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "ui/web/webkit/WebKitPage.h"

namespace ui {
namespace {

// Starts asking whether bubblewrap can make the namespaces the web process's sandbox needs here:
// it cannot in some containers, and without it a sandboxed web process would not start at all.
// Null when bubblewrap is not there.
GSubprocess* startSandboxProbe() {
  gchar* path = g_find_program_in_path("bwrap");
  if (path == nullptr) return nullptr;
  const gchar* argv[] = {path,    "--ro-bind", "/",      "/",     "--unshare-all",
                         "--dev", "/dev",      "--proc", "/proc", "--die-with-parent",
                         "true",  nullptr};
  GSubprocess* probe =
      g_subprocess_newv(argv,
                        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                      G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                        nullptr);
  g_free(path);
  return probe;
}

// The client of the spare page until the first page is asked for: it hears the empty page load
// and lets the page go nowhere else.
class SpareClient : public WebEnginePageClient {
 public:
  bool pageShouldNavigate(const WebEngineNavigation&) override { return false; }
  void pageLoadStarted() override {}
  void pageLoadCommitted() override {}
  void pageLoadFinished() override {}
  void pageLoadFailed(const WebEngineError&) override {}
  void pageStateChanged() override {}
  void pageDamaged(int, int, int, int) override {}
  void pageShowsDialog(int, WebEngineDialogKind, const std::string&, const std::string&) override {}
  void pageShowsOptionMenu(int, const std::vector<WebEngineOption>&) override {}
  void pageRefusedDownload(const std::string&) override {}
  void pageProcessEnded() override {}
};

SpareClient& spareClient() {
  static SpareClient* client = new SpareClient();  // outlives every page
  return *client;
}

// The spare page's size until it is handed out (a phone's browser page).
constexpr int kSpareWidth = 320;
constexpr int kSpareHeight = 460;

}  // namespace

WebKitEngine& WebKitEngine::shared() {
  static WebKitEngine* engine = new WebKitEngine();  // lives as long as the process
  return *engine;
}

std::string WebKitEngine::start(const WebEngineOptions& options) {
  if (started_) return startError_;
  started_ = true;
  options_ = options;
  if (!gtk_init_check(nullptr, nullptr)) {
    startError_ = "no display answers (neither X11 nor Wayland)";
    return startError_;
  }
  GdkDisplay* display = gdk_display_get_default();
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) {
    gdk_x11_display_set_window_scale(display, std::max(1, options.scale));
  }
#endif
  (void)display;
  GtkSettings* settings = gtk_settings_get_default();
  // Overlay scrollbars fade out for seconds after every scroll, repainting all the while.
  g_object_set(settings, "gtk-overlay-scrolling", FALSE, nullptr);
  // A display that reports no resolution (Broadway) would give the pages a collapsed layout.
  gint dpi = 0;
  g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
  if (dpi <= 0) g_object_set(settings, "gtk-xft-dpi", 96 * 1024, nullptr);

  // Answered while the toolkit and the web context start.
  sandboxProbe_ = startSandboxProbe();
  return startError_;
}

void WebKitEngine::ensureContext() {
  if (context_ != nullptr) return;
  context_ = webkit_web_context_new_ephemeral();
  bool sandbox = false;
  if (sandboxProbe_ != nullptr) {
    sandbox = g_subprocess_wait_check(sandboxProbe_, nullptr, nullptr);
    g_clear_object(&sandboxProbe_);
  }
  webkit_web_context_set_sandbox_enabled(context_, sandbox);
  webkit_web_context_set_spell_checking_enabled(context_, FALSE);
  g_signal_connect(context_, "download-started", G_CALLBACK(&WebKitEngine::downloadStarted), this);
}

std::unique_ptr<WebEnginePage> WebKitEngine::createPage(WebEnginePageClient& client, int width,
                                                        int height) {
  if (!started_ || !startError_.empty()) return nullptr;
  ensureContext();
  pageMade_ = true;
  std::unique_ptr<WebKitPage> spare = std::move(spare_);
  if (spare && spare->warmedUp()) {
    spare->adopt(client, width, height);
    return spare;
  }
  spare.reset();
  return std::make_unique<WebKitPage>(client, context_, options_, width, height);
}

bool WebKitEngine::prewarm() {
  if (!started_ || !startError_.empty() || pageMade_ || prewarmed_) return false;
  if (context_ == nullptr) {
    ensureContext();
    return true;
  }
  prewarmed_ = true;
  spare_ =
      std::make_unique<WebKitPage>(spareClient(), context_, options_, kSpareWidth, kSpareHeight);
  spare_->warmUp();
  return false;
}

void WebKitEngine::downloadStarted(WebKitWebContext*, WebKitDownload* download, void*) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  std::string url = request ? webkit_uri_request_get_uri(request) : "";
  WebKitWebView* view = webkit_download_get_web_view(download);
  webkit_download_cancel(download);
  if (WebKitPage* page = WebKitPage::forView(view)) page->refuseDownload(url);
}

}  // namespace ui

extern "C" __attribute__((visibility("default"))) ui::WebEngine* zubWebEngine(
    int interfaceVersion) {
  if (interfaceVersion != ui::kWebEngineInterfaceVersion) return nullptr;
  return &ui::WebKitEngine::shared();
}
