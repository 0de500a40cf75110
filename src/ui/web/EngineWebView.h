#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Url.h"
#include "ui/ScrollWheelHandler.h"
#include "ui/web/SameDocumentNavigation.h"
#include "ui/web/WebEngine.h"
#include "ui/web/WebView.h"

namespace ui {

class ModalChoice;

// The web view of the in-app browser: pages shown by the web engine (WebEngine.h; WebKitGTK),
// started the first time this view loads a page.
//
// What the delegate hears: shouldStartLoad at once for loadRequest (as Other), and for every
// navigation the page makes: a link the user tapped (LinkClicked; a link a script followed
// counts as Other), a form, history, a reload, and every redirect hop (Other). A page's request
// for a new window (a link with a target, window.open) is asked as its own kind and, when
// allowed, loads here. didStartLoad, didFinishLoad and didFailLoad follow the engine's load;
// failures are errors of the loading and frame domains (webErrorForEngineError). A navigation
// within the page shown (to a "#part" of it, or back and forward between such places) reports its
// start and finish once the page's address has become its target. After a failure the failed
// address is the view's request, and reload tries it again. When the process that shows the page
// ends (a crash, or killed), the load fails with the frame error PageProcessEnded, the page goes,
// and the next load or reload (of the address shown then) makes a new one. When no engine can run
// (no display, or the engine is not installed) every load fails with the frame error NoDisplay or
// EngineMissing, and nothing else breaks.
//
// The page is drawn at the window's scale and drawn again only where the engine reports a
// change. A tap becomes a click at its point, a drag scrolls the page under the finger, the wheel
// scrolls it. While the view is first responder (a tap or Tab makes it so) every key reaches the
// page as GDK key events (GdkKeyTranslator), press and release, and typed text as presses of its
// characters; a key that types text goes as its text only. The page's alerts, confirmations and
// prompts show as AlertViews (their text cut to what an alert shows) and its <select> lists as
// ChoiceLists in this view's window; from the page's second dialog in a row on (the user did not
// touch the page in between), the dialog offers to stop the page's dialogs, which then get their
// default answers until the user goes to another page. A download is refused with an alert. Main
// loop only.
//
//   auto web = std::make_shared<EngineWebView>(bounds);
//   web->setDelegate(weak_from_this());
//   web->loadRequest(*platform::Url::parse("https://example.org/"));
class EngineWebView : public WebView, public ScrollWheelHandler {
 public:
  // The engine for a view drawn at `scale` device pixels a point, or why there is none.
  using EngineProvider = std::function<platform::Result<WebEngine*>(int scale)>;

  explicit EngineWebView(const Rect& frame = Rect());
  // `engine` empty: WebEngineLoader::engine.
  EngineWebView(const Rect& frame, EngineProvider engine);
  // Ends the page; nothing reaches the delegate afterwards.
  ~EngineWebView() override;

  // WebView
  void loadRequest(const platform::Url& url) override;
  std::optional<platform::Url> request() const override;
  void reload() override;
  void stopLoading() override;
  bool isLoading() const override;
  void goBack() override;
  void goForward() override;
  bool canGoBack() const override;
  bool canGoForward() const override;

  // The page's title; empty without one.
  std::string title() const;
  // The popup the page shows now (an alert or a list), or null.
  std::shared_ptr<ModalChoice> shownPopup() const;
  // Whether pixels of a page have been drawn since the last load started.
  bool hasPainted() const { return painted_; }
  // The engine's page, once made (null before the first load and without an engine).
  WebEnginePage* page() const { return page_.get(); }

  // View. Loading content: from a load's start until its page has painted (or it failed).
  bool isLoadingContent() const override;
  void drawRect(cairo_t* cr, const Rect& rect) override;
  void layoutSubviews() override;
  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void touchesCancelled(const TouchSet& touches, const Event* event) override;
  void insertText(const std::string& text) override;
  void deleteBackward() override;
  bool keyDown(const KeyEvent& event) override;
  bool keyUp(const KeyEvent& event) override;

  // ScrollWheelHandler
  bool handleScrollWheel(Point location, double dx, double dy) override;

 protected:
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;

 private:
  class Client;
  friend class Client;

  // The page, made on first use; false (and the reason kept) when no engine runs.
  bool ensurePage();
  // Lets the page go (it ends on the main loop, after the engine is done with it); nothing of it
  // reaches this view afterwards.
  void retirePage();
  // Loads `url` as a navigation of `type`, if the delegate agrees: a new address, or again as a
  // reload (a failed address, or the page of a process that ended).
  void load(const platform::Url& url, WebNavigationType type);
  // The address of the page shown, as our URLs write it; empty without one.
  std::string shownAddress() const;
  // A navigation within the page shown has been allowed.
  void beginSameDocument(const std::string& target);
  void finishSameDocument();
  void failWithoutEngine();
  bool askDelegate(const platform::Url& url, WebNavigationType type);
  void showDialog(int id, WebEngineDialogKind kind, const std::string& message,
                  const std::string& defaultText);
  void showOptionMenu(int id, const std::vector<WebEngineOption>& options);
  void showDownloadRefused();
  // Shows `popup` in this view's window; when it cannot (no window, or another popup shows),
  // `decline` runs instead, posted.
  void presentPopup(const std::shared_ptr<ModalChoice>& popup, std::function<void()> decline);
  std::weak_ptr<EngineWebView> weakSelf();

  EngineProvider engine_;
  std::unique_ptr<Client> client_;
  std::unique_ptr<WebEnginePage> page_;
  // The size the page was last given, in whole points.
  Size pageSize_;
  std::optional<platform::Error> engineError_;
  // Asked for and not yet started by the engine.
  std::optional<platform::Url> pending_;
  // The address whose load failed last (or whose page's process ended), until the next load.
  std::optional<platform::Url> failed_;
  SameDocumentNavigation sameDocument_;
  // A load that fails for want of an engine: "loading" until its failure is reported.
  bool failingWithoutEngine_ = false;
  bool committed_ = false;
  bool painted_ = false;
  // The touch under way: where it was last, and whether it became a drag.
  Point touchLast_;
  Point touchStart_;
  bool dragging_ = false;
  std::weak_ptr<ModalChoice> popup_;
  // The keys whose press went to the page, so that their release goes too.
  std::vector<KeyEvent> pressedKeys_;
  // The page's dialogs: how many showed one after another without the user turning to the page
  // in between, and whether the user stopped them (until the user goes to another page).
  struct PageDialogs {
    int inRow = 0;
    bool stopped = false;
  };
  PageDialogs pageDialogs_;
  // Bumped by every load and stop: a posted report of an older one is dropped.
  uint64_t generation_ = 0;
};

}  // namespace ui
