#include "ui/web/webkit/WebKitEngine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "ui/web/NetworkAddressSpace.h"
#include "ui/web/webkit/WebKitGraphicsDriver.h"
#include "ui/web/webkit/WebKitPage.h"

// The module's toolkit theme (theme/), compiled into a resource.
extern "C" void zub_pages_theme_register_resource(void);

namespace ui {
namespace {

// The share of a page's memory budget at which the web process starts to give back what it can
// spare (caches), and at which it gives back all it can; at the whole budget it is ended. How
// often it measures itself, in seconds.
constexpr double kReleaseCachesAt = 0.5;
constexpr double kReleaseAllAt = 0.75;
constexpr double kEndAt = 1.0;
constexpr double kMemoryPollSeconds = 1.0;

// Where our module for the web processes is: beside this module, in web-process/.
std::filesystem::path webProcessModules() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&zubWebEngine), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  return std::filesystem::path(info.dli_fname).parent_path() / "web-process";
}

// The directory of the web processes' server, removed when the process leaves.
std::string& serverFiles() {
  static std::string* files = new std::string();
  return *files;
}

void removeServerFiles() {
  const std::string& directory = serverFiles();
  if (directory.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

// Starts asking whether bubblewrap can make the namespaces the web process's sandbox needs here:
// it cannot in some containers, and without it a sandboxed web process would not start at all.
// Null when bubblewrap is not there.
GSubprocess* startSandboxProbe() {
  gchar* path = g_find_program_in_path("bwrap");
  if (path == nullptr) return nullptr;
  // Its complaint says why, when it cannot.
  const gchar* argv[] = {path,    "--ro-bind", "/",      "/",     "--unshare-all",
                         "--dev", "/dev",      "--proc", "/proc", "--die-with-parent",
                         "true",  nullptr};
  GSubprocess* probe =
      g_subprocess_newv(argv,
                        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                      G_SUBPROCESS_FLAGS_STDERR_PIPE),
                        nullptr);
  g_free(path);
  return probe;
}

// The client of the spare page until it is handed out: it hears the empty page load and lets the
// page go nowhere else.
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
  void pageProcessEnded(WebEngineProcessEnd) override {}
};

SpareClient& spareClient() {
  static SpareClient* client = new SpareClient();  // outlives every page
  return *client;
}

}  // namespace

WebKitEngine& WebKitEngine::shared() {
  static WebKitEngine* engine = new WebKitEngine();  // lives as long as the process
  return *engine;
}

std::string WebKitEngine::start(const WebEngineOptions& options) {
  if (started_) return startError_;
  started_ = true;
  options_ = options;
  if (!gdk_init_check(nullptr, nullptr)) {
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
  return startError_;
}

bool WebKitEngine::ensureToolkit() {
  if (!toolkitStarted_) {
    toolkitStarted_ = true;
    // Where GTK_THEME names it, the toolkit finds the theme among the registered resources.
    zub_pages_theme_register_resource();
    // On the display opened already.
    if (!gtk_init_check(nullptr, nullptr)) startError_ = "the toolkit cannot start";
  }
  return startError_.empty();
}

void WebKitEngine::ensureSandboxProbe() {
  if (sandboxProbed_) return;
  sandboxProbed_ = true;
  // Answered while the toolkit's settings and the web context are made.
  sandboxProbe_ = startSandboxProbe();
}

void WebKitEngine::applySettings() {
  if (settingsApplied_) return;
  settingsApplied_ = true;
  GtkSettings* settings = gtk_settings_get_default();
  // Overlay scrollbars fade out for seconds after every scroll, repainting all the while.
  g_object_set(settings, "gtk-overlay-scrolling", FALSE, nullptr);
  // A display that reports no resolution (Broadway) would give the pages a collapsed layout.
  gint dpi = 0;
  g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
  if (dpi <= 0) g_object_set(settings, "gtk-xft-dpi", 96 * 1024, nullptr);
}

void WebKitEngine::warnOnce(const std::string& warning) {
  if (std::find(warned_.begin(), warned_.end(), warning) != warned_.end()) return;
  warned_.push_back(warning);
  if (options_.warn) {
    options_.warn(warning);
  } else {
    std::fprintf(stderr, "zub: %s\n", warning.c_str());
  }
}

void WebKitEngine::ensureContext() {
  if (context_ != nullptr) return;
  ensureSandboxProbe();
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  if (options_.memoryBudgetMiB > 0) {
    webkit_memory_pressure_settings_set_memory_limit(memory, options_.memoryBudgetMiB);
    // Each threshold is checked against the others as they are when it is set.
    webkit_memory_pressure_settings_set_strict_threshold(memory, kReleaseAllAt);
    webkit_memory_pressure_settings_set_conservative_threshold(memory, kReleaseCachesAt);
    webkit_memory_pressure_settings_set_kill_threshold(memory, kEndAt);
    webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
  }
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  prepareProxy(data);
  context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                             "memory-pressure-settings", memory, nullptr));
  g_object_unref(data);
  webkit_memory_pressure_settings_free(memory);
  bool sandbox = false;
  std::string why = "bubblewrap (bwrap) is not installed";
  if (sandboxProbe_ != nullptr) {
    gchar* complaint = nullptr;
    g_subprocess_communicate_utf8(sandboxProbe_, nullptr, nullptr, nullptr, &complaint, nullptr);
    sandbox = g_subprocess_get_if_exited(sandboxProbe_) &&
              g_subprocess_get_exit_status(sandboxProbe_) == 0;
    std::string said = complaint ? complaint : "";
    g_free(complaint);
    said = said.substr(0, said.find('\n'));
    why = "bubblewrap cannot make its namespaces here" + (said.empty() ? "" : " (" + said + ")");
    g_clear_object(&sandboxProbe_);
  }
  webkit_web_context_set_sandbox_enabled(context_, sandbox);
  if (!sandbox) {
    warnOnce("web pages run without a sandbox: " + why);
  }
  prepareWebProcesses();
  webkit_web_context_set_spell_checking_enabled(context_, FALSE);
  g_signal_connect(context_, "download-started", G_CALLBACK(&WebKitEngine::downloadStarted), this);
}

void WebKitEngine::prepareProxy(WebKitWebsiteDataManager* data) {
  pins_ = std::make_shared<HostPins>(&NetworkAddressSpace::resolve);
  proxy_ = std::make_unique<FencedProxy>(pins_);
  if (!proxy_->ok()) {
    warnOnce("web pages connect without Zub's proxy, checked only before they ask: " +
             proxy_->error());
    proxy_.reset();
    return;
  }
  WebKitNetworkProxySettings* settings =
      webkit_network_proxy_settings_new(proxy_->url().c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                         settings);
  webkit_network_proxy_settings_free(settings);
}

void WebKitEngine::prepareWebProcesses() {
  std::filesystem::path modules = webProcessModules();
  if (modules.empty()) {
    warnOnce(
        "web pages run without Zub's checks of where they send requests: its module is "
        "missing");
    return;
  }
  webkit_web_context_set_web_extensions_directory(context_, modules.c_str());
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  std::string parent = runtime != nullptr && std::filesystem::is_directory(runtime, error)
                           ? runtime
                           : g_get_tmp_dir();
  server_ = std::make_unique<WebProcessServer>(
      parent, [pins = pins_](const std::string& host) { return pins->lookup(host); });
  std::string socket;
  if (server_->ok()) {
    socket = server_->socketPath();
    serverFiles() = server_->directory();
    std::atexit(removeServerFiles);
    // The sandbox of the web processes holds only what it is given.
    webkit_web_context_add_path_to_sandbox(context_, server_->directory().c_str(), TRUE);
    if (options_.memoryBudgetMiB > 0) {
      memoryWatch_ = std::make_unique<WebProcessMemoryWatch>(
          *server_, uint64_t{options_.memoryBudgetMiB} * 1024 * 1024);
    }
  } else {
    warnOnce("web pages can reach no host by its name: " + server_->error());
  }
  webkit_web_context_set_web_extensions_initialization_user_data(
      context_, g_variant_new("(s)", socket.c_str()));
}

std::unique_ptr<WebKitPage> WebKitEngine::makePage(WebEnginePageClient& client, int width,
                                                   int height) {
  auto page =
      std::make_unique<WebKitPage>(client, context_, options_, width, height, family_.newest());
  family_.add(page->view());
  page->setMemoryWatch(memoryWatch_.get());
  page->setNetwork(proxy_.get(), pins_);
  return page;
}

std::unique_ptr<WebEnginePage> WebKitEngine::createPage(WebEnginePageClient& client, int width,
                                                        int height) {
  if (!started_ || !ensureToolkit()) return nullptr;
  applySettings();
  ensureContext();
  lastWidth_ = width;
  lastHeight_ = height;
  std::unique_ptr<WebKitPage> spare = std::move(spare_);
  if (spare && spare->warmedUp() && !spare->processEnded()) {
    spare->adopt(client, width, height);
    return spare;
  }
  // Made while the spare still lives: a spare still loading its empty page has its web process
  // on the way, and the new page takes it over.
  std::unique_ptr<WebKitPage> page = makePage(client, width, height);
  spare.reset();
  return page;
}

bool WebKitEngine::prewarm() {
  if (!started_ || !startError_.empty()) return false;
  if (!toolkitStarted_) return ensureToolkit();
  if (!sandboxProbed_) {
    ensureSandboxProbe();
    return true;
  }
  if (!settingsApplied_) {
    applySettings();
    return true;
  }
  if (context_ == nullptr) {
    ensureContext();
    return true;
  }
  if (spare_ && spare_->processEnded()) spare_.reset();
  if (!spare_) {
    spare_ = makePage(spareClient(), lastWidth_, lastHeight_);
    return true;
  }
  if (!spare_->warmedUp() && !spare_->warming()) spare_->warmUp();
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

extern "C" __attribute__((visibility("default"))) void zubWebEnginePrepare(int interfaceVersion) {
  if (interfaceVersion != ui::kWebEngineInterfaceVersion) return;
  ui::WebKitGraphicsDriver::loadAhead();
}
