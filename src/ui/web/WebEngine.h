#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>

// The boundary between the web view and the web engine's adapter, a module that is loaded only
// when the first page opens (WebEngineLoader), so that a program without a page open never
// loads the engine. Everything here is declared in this header alone: the adapter uses no other
// symbol of the program, and the program none of the engine's.
//
// The web view (EngineWebView) owns a WebEnginePage and is its WebEnginePageClient. The engine
// paints, the host shows: the page reports each changed area (pageDamaged) and draws itself into
// the host's Cairo context when asked. Input goes in one event at a time. Every popup the page
// wants (an alert, a confirmation, a prompt, a <select> list) is handed to the client, which shows
// it with its own views and answers it with one call. Main loop only.
namespace ui {

// Raised whenever a declaration below changes; the loader refuses an adapter built for another.
inline constexpr int kWebEngineInterfaceVersion = 3;

// The toolkit theme the engine's module carries (GTK_THEME): only the colours the engine reads.
inline constexpr const char* kWebEngineToolkitTheme = "ZubPages";

enum class WebEngineNavigationType {
  LinkClicked,
  FormSubmitted,
  BackForward,
  Reload,
  FormResubmitted,
  Other,
};

// A navigation the page is about to make.
struct WebEngineNavigation {
  std::string url;
  WebEngineNavigationType type = WebEngineNavigationType::Other;
  // A server's redirect of the load under way.
  bool redirect = false;
  // Started by the user's own click (a tap, or a key) on the very link that leads here; a click
  // anywhere else that the page's script turned into this navigation does not count.
  bool userGesture = false;
  // The page asked for a new window (a link with a target, window.open).
  bool newWindow = false;
};

// The loads the adapter refuses itself, reported as failures of this domain.
inline constexpr const char* kWebEngineRefusalDomain = "zub-web-refusal";
enum class WebEngineRefusal {
  // The page's main document says it is larger than a page may be (WebEngineOptions).
  TooLarge = 1,
  // The page went somewhere more private than itself (the local network, this machine).
  AddressNotAllowed = 2,
};

// Why the process that ran a page ended.
enum class WebEngineProcessEnd {
  // It crashed, or was ended from outside.
  Crashed,
  // The page made it use more memory than a page may (WebEngineOptions).
  OverMemoryBudget,
};

// A failed load: the engine's error domain (a GLib error quark's name), its code and message.
struct WebEngineError {
  std::string domain;
  int code = 0;
  std::string message;
  std::string url;
  // The TLS problems of the server's certificate (GTlsCertificateFlags), for a TLS failure.
  unsigned tlsFlags = 0;
};

enum class WebEngineDialogKind { Alert, Confirm, Prompt, LeaveConfirm };

// One entry of a <select> list.
struct WebEngineOption {
  std::string label;
  bool enabled = true;
  bool selected = false;
  // An <optgroup> heading (never chosen) and an entry under one.
  bool groupLabel = false;
  bool groupChild = false;
};

// A key pressed or released, as GDK describes it (GdkEventKey): the keyval (GDK_KEY_*), the
// hardware keycode (the X server's, an evdev code plus 8; 0 when unknown), the modifier state
// before the event (GdkModifierType bits) and the text the key types ("" for none).
struct WebEngineKeyEvent {
  bool press = true;
  unsigned keyval = 0;
  unsigned hardwareKeycode = 0;
  unsigned state = 0;
  bool isModifier = false;
  std::string text;
};

// What the page tells its host. Every call arrives on the main loop while the engine runs its
// sources, never from inside a call the host made.
class WebEnginePageClient {
 public:
  virtual ~WebEnginePageClient() = default;

  // Whether the page may go on with `navigation` (a new page, a redirect, history, a reload). A
  // navigation that asks for a new window is never loaded by the engine: the host decides and
  // may load it in place.
  virtual bool pageShouldNavigate(const WebEngineNavigation& navigation) = 0;
  virtual void pageLoadStarted() = 0;
  virtual void pageLoadCommitted() = 0;
  virtual void pageLoadFinished() = 0;
  // The load under way failed; pageLoadFinished does not follow.
  virtual void pageLoadFailed(const WebEngineError& error) = 0;
  // The history, the title or the address changed.
  virtual void pageStateChanged() = 0;
  // The page's pixels changed in this area (in points of the page).
  virtual void pageDamaged(int x, int y, int width, int height) = 0;
  // The page shows a dialog and waits: answered by WebEnginePage::closeDialog(`id`, ...).
  virtual void pageShowsDialog(int id, WebEngineDialogKind kind, const std::string& message,
                               const std::string& defaultText) = 0;
  // A <select> list opens: answered by WebEnginePage::closeOptionMenu(`id`, ...).
  virtual void pageShowsOptionMenu(int id, const std::vector<WebEngineOption>& options) = 0;
  // The page led to a file that would be downloaded; nothing was saved.
  virtual void pageRefusedDownload(const std::string& url) = 0;
  // The process that ran the page ended, for `why`; the page shows nothing.
  virtual void pageProcessEnded(WebEngineProcessEnd why) = 0;
};

// One page. Coordinates are in points; the engine draws at the scale it was started with.
class WebEnginePage {
 public:
  virtual ~WebEnginePage() = default;

  virtual void loadUrl(const std::string& url) = 0;
  virtual void stopLoading() = 0;
  virtual void reload() = 0;
  virtual void goBack() = 0;
  virtual void goForward() = 0;
  virtual bool isLoading() const = 0;
  virtual bool canGoBack() const = 0;
  virtual bool canGoForward() const = 0;
  // The address being loaded, else the one shown; empty before the first load.
  virtual std::string url() const = 0;
  virtual std::string title() const = 0;

  virtual void setSize(int width, int height) = 0;
  // Paints the page with `cr`, whose user space is the page's points.
  virtual void draw(cairo_t* cr) = 0;

  // Input, at a point of the page (a press, a move with or without it, its release).
  virtual void pointerDown(double x, double y) = 0;
  virtual void pointerMove(double x, double y) = 0;
  virtual void pointerUp(double x, double y) = 0;
  // Moves the content by (dx, dy) points (positive dy shows what lies further down).
  virtual void scrollBy(double x, double y, double dx, double dy) = 0;
  // Types `text` as key presses of its characters ("\n" as Return).
  virtual void typeText(const std::string& text) = 0;
  virtual void sendKey(const WebEngineKeyEvent& event) = 0;
  virtual void setFocused(bool focused) = 0;

  // Answers a dialog: `accepted` for OK (an alert is always accepted), the prompt's text.
  virtual void closeDialog(int id, bool accepted, const std::string& text) = 0;
  // Answers a <select> list: the chosen option, or nothing when it was dismissed.
  virtual void closeOptionMenu(int id, std::optional<int> chosen) = 0;

  // Runs `script` in the page; `done` gets its result as text, or nothing when it failed.
  virtual void evaluateScript(const std::string& script,
                              std::function<void(std::optional<std::string>)> done) = 0;
};

struct WebEngineOptions {
  // Device pixels per point (whole numbers; the host scales the rest).
  int scale = 1;
  // Named in the pages' user agent.
  std::string applicationName;
  std::string applicationVersion;
  // What a page may cost (WebPageBudget): the memory of its web process, in MiB, past which the
  // process is ended (0: the engine's own limits), and the size in bytes a main document may
  // announce (0: any).
  unsigned memoryBudgetMiB = 0;
  uint64_t documentByteLimit = 0;
  // Told what the user should know of how the engine runs (once each); empty: standard error.
  std::function<void(const std::string&)> warn;
};

class WebEngine {
 public:
  virtual ~WebEngine() = default;

  // Starts the engine once: it opens the display. Empty on success, else why the engine cannot
  // run (no display). Later calls return the first answer.
  virtual std::string start(const WebEngineOptions& options) = 0;
  // A new page of `width` x `height` points, or null before a successful start. The client
  // outlives the page. The page readied ahead (prewarm), once it has loaded, is the page handed
  // out; any other page is made beside a page the engine keeps, so that it shares that page's
  // web process rather than waiting for one of its own to start.
  virtual std::unique_ptr<WebEnginePage> createPage(WebEnginePageClient& client, int width,
                                                    int height) = 0;
  // Readies a page ahead of need, hidden, for the next createPage: the toolkit and its settings,
  // the web context, then the page, which loads an empty page at once (so that its web process
  // starts now, or is kept from the pages before). One step a call, each short enough to run
  // between two frames: true while steps remain. Call it again after a page was handed out to ready
  // the next one; nothing before a successful start, nor while a page is ready.
  virtual bool prewarm() = 0;
  // Whether a page readied ahead has loaded and waits for createPage.
  virtual bool prewarmed() const = 0;
};

}  // namespace ui

// The adapter module's entry points. The process's engine, or null when the module was built for
// another interface version.
extern "C" ui::WebEngine* zubWebEngine(int interfaceVersion);
// What the module readies off the main loop, on any thread and before the engine starts (the
// graphics driver the engine initialises when its first web process starts). Nothing when the
// module was built for another interface version.
extern "C" void zubWebEnginePrepare(int interfaceVersion);
