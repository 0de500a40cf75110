#pragma once

#include <map>
#include <string>

#include "ui/web/WebEngine.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitScriptDialog WebKitScriptDialog;
typedef struct _WebKitOptionMenu WebKitOptionMenu;
typedef struct _WebKitBackForwardListItem WebKitBackForwardListItem;

namespace ui {

// One page on WebKitGTK: a WebKitWebView in a GtkOffscreenWindow that never shows on the
// display. WebKit's signals become the client's calls: decide-policy asks pageShouldNavigate
// (a new window's navigation is asked and never opened), load-changed and load-failed report the
// load (WebKit's own error page is never shown), the dialogs and <select> lists go to the client
// and wait for its answer; context menus, tooltips, file and colour choosers, authentication,
// permissions, full screen and printing are refused. The offscreen window's damage tells the
// client what to draw again. Input arrives as synthesized GDK events. Main loop only.
class WebKitPage : public WebEnginePage {
 public:
  WebKitPage(WebEnginePageClient& client, WebKitWebContext* context,
             const WebEngineOptions& options, int width, int height);
  ~WebKitPage() override;
  WebKitPage(const WebKitPage&) = delete;
  WebKitPage& operator=(const WebKitPage&) = delete;

  // The page that shows `view`, or null.
  static WebKitPage* forView(WebKitWebView* view);
  void refuseDownload(const std::string& url);
  // Loads an empty page, so that the engine starts the page's web process before anyone needs
  // it; warmedUp() once that page has loaded.
  void warmUp();
  bool warmedUp() const { return warmedUp_; }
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
  void sendButton(int type, double x, double y);
  void sendKey(unsigned keyval);
  void closeAllDialogs();

  WebEnginePageClient* client_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Loads the program started: their first navigation was already asked of the client.
  int programLoads_ = 0;
  // The load under way has failed: its end is not reported as finished.
  bool failed_ = false;
  // The address the load under way started with, and the last one a navigation was decided for.
  std::string startedUrl_;
  std::string decidedUrl_;
  bool pressed_ = false;
  // The warm-up load under way, whether it loaded, and the history entry of its empty page.
  bool warming_ = false;
  bool warmedUp_ = false;
  WebKitBackForwardListItem* warmItem_ = nullptr;
  // The size asked for, and whether GTK has laid the view out at it (drawing before then is
  // refused by GTK).
  int width_ = 0;
  int height_ = 0;
  bool laidOut_ = false;
  int nextId_ = 0;
  std::map<int, WebKitScriptDialog*> dialogs_;
  std::map<int, WebKitOptionMenu*> menus_;
};

}  // namespace ui
