#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ui/web/WebEngine.h"
#include "ui/web/WebPageBudget.h"
#include "ui/web/webkit/WebKitAddressCheck.h"
#include "ui/web/webkit/WebKitPageFrame.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitScriptDialog WebKitScriptDialog;
typedef struct _WebKitOptionMenu WebKitOptionMenu;
typedef struct _WebKitBackForwardListItem WebKitBackForwardListItem;

namespace ui {

class FencedProxy;
class HostPins;
class WebProcessMemoryWatch;

// One page on WebKitGTK: a WebKitWebView in a GtkOffscreenWindow that never shows on the
// display. WebKit's signals become the client's calls: decide-policy asks pageShouldNavigate
// (a new window's navigation is asked and never opened), load-changed and load-failed report the
// load (WebKit's own error page is never shown), the dialogs and <select> lists go to the client
// and wait for its answer; context menus, tooltips, file and colour choosers, authentication,
// permissions, full screen and printing are refused. The offscreen window's damage tells the
// client what to draw again; the host draws the last frame GTK painted there (WebKitPageFrame),
// never the engine itself. Input arrives as synthesized GDK events. What a page may cost is
// bounded (WebPageBudget): a main document announced larger than its share fails as too large,
// and a web process ended for its memory says so. A navigation the page makes itself (not one
// the program started) goes on only to an address at least as public as the page's own
// (WebKitAddressCheck); a redirect is judged by our module in the web process, which says when
// it refused one, and the load fails for it. The proxy the engine connects through (FencedProxy)
// is told what the page shows and what the program opens in it. A navigation counts as the user's
// only when it follows the user's own click on its very link, as our module in the web process
// reports it. Main loop only.
class WebKitPage : public WebEnginePage {
 public:
  // `related`: a live view whose web process the page shares (null: the context decides).
  WebKitPage(WebEnginePageClient& client, WebKitWebContext* context,
             const WebEngineOptions& options, int width, int height,
             WebKitWebView* related = nullptr);
  ~WebKitPage() override;
  WebKitPage(const WebKitPage&) = delete;
  WebKitPage& operator=(const WebKitPage&) = delete;

  // The page that shows `view`, or null.
  static WebKitPage* forView(WebKitWebView* view);
  // Where the page learns whether its web process was ended for its memory (null: nowhere);
  // it outlives the page.
  void setMemoryWatch(WebProcessMemoryWatch* watch) { memoryWatch_ = watch; }
  // The proxy the engine connects through (null: none), which outlives the page, and the
  // session's answers for host names, which the page's checks use.
  void setNetwork(FencedProxy* proxy, std::shared_ptr<HostPins> pins);
  void refuseDownload(const std::string& url);
  // Loads an empty page, so that the engine starts the page's web process before anyone needs
  // it; warmedUp() once that page has loaded.
  void warmUp();
  bool warming() const { return warming_; }
  bool warmedUp() const { return warmedUp_; }
  // Whether the page's web process has ended (it crashed, or was killed): the page shows nothing
  // until it loads again.
  bool processEnded() const { return processEnded_; }
  WebKitWebView* view() const { return view_; }
  // Hands the page to `client` at `width` x `height` points: the empty page of the warm-up never
  // counts as history.
  void adopt(WebEnginePageClient& client, int width, int height);

  void loadUrl(const std::string& url) override;
  void stopLoading() override;
  void reload() override;
  void goBack() override;
  void goForward() override;
  bool isLoading() const override;
  bool canGoBack() const override;
  bool canGoForward() const override;
  std::string url() const override;
  std::string title() const override;
  void setSize(int width, int height) override;
  void draw(cairo_t* cr) override;
  void pointerDown(double x, double y) override;
  void pointerMove(double x, double y) override;
  void pointerUp(double x, double y) override;
  void scrollBy(double x, double y, double dx, double dy) override;
  void typeText(const std::string& text) override;
  void sendKey(const WebEngineKeyEvent& key) override;
  void setFocused(bool focused) override;
  void closeDialog(int id, bool accepted, const std::string& text) override;
  void closeOptionMenu(int id, std::optional<int> chosen) override;
  void evaluateScript(const std::string& script,
                      std::function<void(std::optional<std::string>)> done) override;

 private:
  struct Signals;
  friend struct Signals;

  void connectSignals();
  // Whether the engine showed an empty page in place of a load it refused (it says nothing
  // else); the load is then reported failed.
  bool blockedInPlace(const std::string& committed);
  // Reports `refusal` as the failure of the load under way, in place of the engine's own (which
  // follows), or at once when no load is under way.
  void refuseLoad(WebEngineRefusal refusal, const std::string& url, bool loadUnderWay);
  void sendButton(int type, double x, double y);
  void sendKey(unsigned keyval);
  void closeAllDialogs();
  // Tells the proxy that the program opens `url` in the page.
  void programOpens(const std::string& url);

  WebEnginePageClient* client_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Loads the program started: their first navigation was already asked of the client.
  int programLoads_ = 0;
  // The load under way has failed: its end is not reported as finished.
  bool failed_ = false;
  // What the adapter refused of the load under way, reported when the engine says it failed.
  std::optional<WebEngineError> refusal_;
  WebPageBudget budget_;
  WebKitAddressCheck addressCheck_;
  // The link of the user's last click, until a navigation there takes it.
  std::optional<std::string> tappedLink_;
  WebProcessMemoryWatch* memoryWatch_ = nullptr;
  // The memory watch's count of network process ends when the load under way started.
  uint64_t networkEndsAtStart_ = 0;
  FencedProxy* proxy_ = nullptr;
  // The address the load under way started with, and the last one a navigation was decided for.
  std::string startedUrl_;
  std::string decidedUrl_;
  bool pressed_ = false;
  // The warm-up load under way, whether it loaded, and the history entry of its empty page.
  bool warming_ = false;
  bool warmedUp_ = false;
  WebKitBackForwardListItem* warmItem_ = nullptr;
  bool processEnded_ = false;
  // The size asked for.
  int width_ = 0;
  int height_ = 0;
  // What the host draws: the last frame GTK painted.
  WebKitPageFrame frame_;
  int nextId_ = 0;
  std::map<int, WebKitScriptDialog*> dialogs_;
  std::map<int, WebKitOptionMenu*> menus_;
};

}  // namespace ui
