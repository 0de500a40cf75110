// The web view over the web engine, with a scripted engine in place of WebKit: what its delegate
// is asked and told for each of the engine's navigations and loads, the view without an engine,
// input turned into the engine's events, the page's popups shown with our own views, navigations
// within the page, reloads after a failure and a page whose process ended.
#include "ui/web/EngineWebView.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/StringTable.h"
#include "support/VirtualTimeTest.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/ChoiceList.h"
#include "ui/HeadlessHost.h"
#include "ui/ModalOverlay.h"
#include "ui/TextField.h"
#include "ui/Window.h"
#include "ui/web/WebEngineLoader.h"
#include "ui/web/WebLoadError.h"

namespace ui {
namespace {

using platform::Url;

// A page that records what it is asked; the test plays the engine through `client`.
class FakePage : public WebEnginePage {
 public:
  explicit FakePage(WebEnginePageClient& client) : client(client) {}
  ~FakePage() override { ++*destroyed; }

  void loadUrl(const std::string& url) override { calls.push_back("load " + url); }
  void stopLoading() override { calls.push_back("stop"); }
  void reload() override { calls.push_back("reload"); }
  void goBack() override { calls.push_back("back"); }
  void goForward() override { calls.push_back("forward"); }
  bool isLoading() const override { return loading; }
  bool canGoBack() const override { return back; }
  bool canGoForward() const override { return forward; }
  std::string url() const override { return shown; }
  std::string title() const override { return "Title"; }
  void setSize(int width, int height) override {
    calls.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
  }
  void draw(cairo_t*) override { ++draws; }
  void pointerDown(double x, double y) override { calls.push_back("down " + at(x, y)); }
  void pointerMove(double x, double y) override { calls.push_back("move " + at(x, y)); }
  void pointerUp(double x, double y) override { calls.push_back("up " + at(x, y)); }
  void scrollBy(double, double, double dx, double dy) override {
    calls.push_back("scroll " + at(dx, dy));
  }
  void typeText(const std::string& text) override { calls.push_back("type " + text); }
  void sendKey(const WebEngineKeyEvent& key) override {
    keys.push_back(key);
    char keyval[16];
    std::snprintf(keyval, sizeof keyval, "%x", key.keyval);
    calls.push_back(std::string(key.press ? "press " : "release ") + keyval);
  }
  void setFocused(bool focused) override { calls.push_back(focused ? "focus" : "blur"); }
  void closeDialog(int id, bool accepted, const std::string& text) override {
    calls.push_back("dialog " + std::to_string(id) + (accepted ? " ok " : " cancel ") + text);
  }
  void closeOptionMenu(int id, std::optional<int> chosen) override {
    calls.push_back("menu " + std::to_string(id) + " " +
                    (chosen ? std::to_string(*chosen) : std::string("none")));
  }
  void evaluateScript(const std::string&,
                      std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }

  static std::string at(double x, double y) {
    return std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y));
  }

  WebEnginePageClient& client;
  std::vector<std::string> calls;
  std::vector<WebEngineKeyEvent> keys;
  std::shared_ptr<int> destroyed = std::make_shared<int>(0);
  bool loading = false;
  bool back = false;
  bool forward = false;
  std::string shown;
  int draws = 0;
};

class FakeEngine : public WebEngine {
 public:
  std::string start(const WebEngineOptions& options) override {
    scale = options.scale;
    return "";
  }
  std::unique_ptr<WebEnginePage> createPage(WebEnginePageClient& client, int width,
                                            int height) override {
    size = {static_cast<double>(width), static_cast<double>(height)};
    auto made = std::make_unique<FakePage>(client);
    page = made.get();
    return made;
  }
  bool prewarm() override { return false; }
  bool prewarmed() const override { return false; }

  FakePage* page = nullptr;
  Size size;
  int scale = 0;
};

class Recorder : public WebViewDelegate {
 public:
  bool shouldStartLoad(WebView&, const Url& url, WebNavigationType type) override {
    asked.push_back(url.absoluteString() + " " + std::to_string(static_cast<int>(type)));
    return allow;
  }
  void didStartLoad(WebView&) override { events.push_back("start"); }
  void didFinishLoad(WebView&) override { events.push_back("finish"); }
  void didFailLoad(WebView&, const platform::Error& error) override {
    events.push_back("fail " + error.domain + " " + std::to_string(error.code));
  }

  bool allow = true;
  std::vector<std::string> asked;
  std::vector<std::string> events;
};

class EngineWebViewTest : public testsupport::VirtualTimeTest {
 protected:
  void SetUp() override {
    VirtualTimeTest::SetUp();
    window->makeKeyWindow();
    makeView([this](int scale) -> platform::Result<WebEngine*> {
      engineScale = scale;
      return static_cast<WebEngine*>(&engine);
    });
  }

  void makeView(EngineWebView::EngineProvider provider) {
    if (web) web->removeFromSuperview();
    web = std::make_shared<EngineWebView>(Rect(0, 64, 320, 460), std::move(provider));
    web->setDelegate(recorder);
    window->addSubview(web);
  }

  // Loads a page and lets the engine start it.
  FakePage& loaded(const std::string& address = "https://example.org/") {
    web->loadRequest(*Url::parse(address));
    FakePage& page = *engine.page;
    page.shown = address;
    page.client.pageLoadStarted();
    page.client.pageLoadCommitted();
    page.client.pageLoadFinished();
    page.calls.clear();
    recorder->asked.clear();
    recorder->events.clear();
    return page;
  }

  void tapButton(const std::shared_ptr<Button>& button) {
    host.tap(button->convertPointToWindow(
        {button->bounds().width() / 2, button->bounds().height() / 2}));
    host.advance(ModalOverlay::kFadeDuration);
  }

  std::shared_ptr<AlertView> shownAlert() const {
    return std::dynamic_pointer_cast<AlertView>(web->shownPopup());
  }

  std::shared_ptr<Window> window = std::make_shared<Window>();
  HeadlessHost host{window};
  FakeEngine engine;
  int engineScale = 0;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<EngineWebView> web;
};

TEST_F(EngineWebViewTest, TheEngineStartsWithTheFirstLoadAtTheWindowsScale) {
  EXPECT_EQ(engine.page, nullptr);
  EXPECT_FALSE(web->request().has_value());
  web->loadRequest(*Url::parse("https://example.org/a"));
  ASSERT_NE(engine.page, nullptr);
  EXPECT_EQ(engineScale, 2);
  EXPECT_EQ(engine.size, (Size{320, 460}));
  EXPECT_EQ(recorder->asked, std::vector<std::string>{"https://example.org/a 5"});
  EXPECT_EQ(engine.page->calls, std::vector<std::string>{"load https://example.org/a"});
  EXPECT_TRUE(web->isLoading());
  EXPECT_EQ(web->request()->absoluteString(), "https://example.org/a");

  // A load the delegate refuses reaches no engine.
  recorder->allow = false;
  web->loadRequest(*Url::parse("https://example.org/b"));
  EXPECT_EQ(engine.page->calls.size(), 1u);
}

// What the delegate is asked for each navigation the engine is about to make, and what the
// engine is answered.
TEST_F(EngineWebViewTest, TheEnginesNavigationsAreAskedAsTheirKind) {
  using T = WebEngineNavigationType;
  struct Case {
    const char* name;
    WebEngineNavigation navigation;
    int askedAs;  // WebNavigationType
  };
  const Case cases[] = {
      {"a tapped link", {"https://example.org/next", T::LinkClicked, false, true, false}, 0},
      {"a link a script followed", {"https://example.org/next", T::LinkClicked, false, false}, 5},
      {"a form sent by the user", {"https://example.org/form", T::FormSubmitted, false, true}, 1},
      {"a form a script sent", {"https://example.org/form", T::FormSubmitted, false, false}, 5},
      {"history", {"https://example.org/before", T::BackForward, false, true}, 2},
      {"a reload", {"https://example.org/", T::Reload, false, false}, 3},
      {"a form sent again", {"https://example.org/form", T::FormResubmitted, false, true}, 4},
      {"a redirect of a tapped link", {"mailto:a@example.org", T::LinkClicked, true, true}, 5},
      {"a page's own load", {"https://example.org/later", T::Other, false, false}, 5},
  };
  FakePage& page = loaded();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool allow : {true, false}) {
      recorder->asked.clear();
      recorder->allow = allow;
      EXPECT_EQ(page.client.pageShouldNavigate(c.navigation), allow);
      EXPECT_EQ(recorder->asked,
                std::vector<std::string>{c.navigation.url + " " + std::to_string(c.askedAs)});
    }
  }
  // An address that is no absolute URL is refused unasked.
  recorder->asked.clear();
  EXPECT_FALSE(page.client.pageShouldNavigate({"not a url", T::LinkClicked, false, true}));
  EXPECT_TRUE(recorder->asked.empty());
}

TEST_F(EngineWebViewTest, ANewWindowTheDelegateAllowsLoadsInPlace) {
  FakePage& page = loaded();
  WebEngineNavigation blank{"https://example.org/popup", WebEngineNavigationType::LinkClicked,
                            false, true, true};
  // The engine never opens it; the view loads it itself once the engine is done deciding.
  EXPECT_FALSE(page.client.pageShouldNavigate(blank));
  EXPECT_TRUE(page.calls.empty());
  host.advance(0);
  EXPECT_EQ(page.calls, std::vector<std::string>{"load https://example.org/popup"});
  EXPECT_EQ(recorder->asked, std::vector<std::string>{"https://example.org/popup 0"});

  page.calls.clear();
  recorder->allow = false;
  EXPECT_FALSE(page.client.pageShouldNavigate(blank));
  host.advance(0);
  EXPECT_TRUE(page.calls.empty());
}

TEST_F(EngineWebViewTest, TheEnginesLoadEventsReachTheDelegate) {
  FakePage& page = loaded();
  page.client.pageLoadStarted();
  page.client.pageLoadCommitted();
  page.client.pageLoadFinished();
  page.client.pageLoadStarted();
  page.client.pageLoadFailed({"g-io-error-quark", 39, "Connection refused", "http://x/", 0});
  page.client.pageProcessEnded(WebEngineProcessEnd::Crashed);
  EXPECT_EQ(recorder->events,
            (std::vector<std::string>{
                "start", "finish", "start",
                "fail ui.web.loading " +
                    std::to_string(static_cast<long>(WebUrlLoadingCode::CannotConnectToHost)),
                "fail ui.web.frame " +
                    std::to_string(static_cast<long>(WebFrameCode::PageProcessEnded))}));
}

TEST_F(EngineWebViewTest, AProcessEndedForItsMemoryFailsTheLoadWithThatReason) {
  loaded().client.pageProcessEnded(WebEngineProcessEnd::OverMemoryBudget);
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"fail ui.web.frame " +
                                                        std::to_string(static_cast<long>(
                                                            WebFrameCode::PageOverMemoryBudget))}));
}

// What a scripted run waits for: a page is loading content until it has painted after its
// commit, or until its load failed; damage before the commit is the old page's.
TEST_F(EngineWebViewTest, ContentIsLoadingUntilThePagePaintsOrFails) {
  EXPECT_FALSE(web->isLoadingContent());
  web->loadRequest(*Url::parse("https://example.org/"));
  FakePage& page = *engine.page;
  EXPECT_TRUE(web->isLoadingContent());
  page.loading = true;
  page.client.pageLoadStarted();
  page.client.pageDamaged(0, 0, 10, 10);
  page.client.pageLoadCommitted();
  page.loading = false;
  page.client.pageLoadFinished();
  EXPECT_TRUE(web->isLoadingContent()) << "finished, but not painted yet";
  page.client.pageDamaged(0, 0, 10, 10);
  EXPECT_FALSE(web->isLoadingContent());

  // A failed load is nothing more to wait for, even when its commit came before the failure.
  page.loading = true;
  page.client.pageLoadStarted();
  page.client.pageLoadCommitted();
  EXPECT_TRUE(web->isLoadingContent());
  page.loading = false;
  page.client.pageLoadFailed({"g-io-error-quark", 39, "Connection refused", "http://x/", 0});
  EXPECT_FALSE(web->isLoadingContent());
}

TEST_F(EngineWebViewTest, WithoutAnEngineEveryLoadFailsAsNoDisplayAndNothingElseBreaks) {
  struct Case {
    WebEngineErrorCode why;
    WebFrameCode fails;
  };
  for (const Case& c : {Case{WebEngineErrorCode::NoDisplay, WebFrameCode::NoDisplay},
                        Case{WebEngineErrorCode::ModuleMissing, WebFrameCode::EngineMissing}}) {
    int asked = 0;
    makeView([&asked, &c](int) -> platform::Result<WebEngine*> {
      ++asked;
      return platform::Error(kWebEngineErrorDomain, static_cast<long>(c.why), "no");
    });
    recorder->events.clear();
    std::string failure = "fail ui.web.frame " + std::to_string(static_cast<long>(c.fails));

    web->loadRequest(*Url::parse("https://example.org/"));
    EXPECT_TRUE(web->isLoading());
    EXPECT_TRUE(recorder->events.empty()) << "reported later, never from inside the call";
    host.advance(0);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"start", failure}));
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(web->request()->absoluteString(), "https://example.org/");

    // A reload fails again; a stop drops a failure not yet reported; the engine is asked once.
    web->reload();
    host.advance(0);
    EXPECT_EQ(recorder->events.size(), 4u);
    web->loadRequest(*Url::parse("https://example.org/"));
    web->stopLoading();
    host.advance(0);
    EXPECT_EQ(recorder->events.size(), 4u);
    EXPECT_EQ(asked, 1);
    // Input and drawing without a page do nothing.
    host.tap({100, 200});
    host.scroll({100, 200}, 0, 40);
    EXPECT_FALSE(web->canGoBack());
    web->goBack();
  }
}

TEST_F(EngineWebViewTest, ATapClicksADragScrollsAndTheWheelScrolls) {
  FakePage& page = loaded();
  host.tap({100, 164});
  EXPECT_EQ(page.calls,
            (std::vector<std::string>{"focus", "move 100,100", "down 100,100", "up 100,100"}));
  EXPECT_TRUE(web->isFirstResponder());

  page.calls.clear();
  host.drag({100, 400}, {100, 300}, 10);
  ASSERT_FALSE(page.calls.empty());
  EXPECT_EQ(page.calls.front(), "move 100,336");
  int scrolled = 0;
  for (const std::string& call : page.calls) {
    EXPECT_EQ(call.find("down"), std::string::npos) << "a drag clicks nothing";
    int dx = 0, dy = 0;
    if (std::sscanf(call.c_str(), "scroll %d,%d", &dx, &dy) == 2) scrolled += dy;
  }
  EXPECT_NEAR(scrolled, 100, 10) << "the page follows the finger up";

  page.calls.clear();
  host.scroll({100, 200}, 0, 48);
  EXPECT_EQ(page.calls, std::vector<std::string>{"scroll 0,48"});
}

TEST_F(EngineWebViewTest, TypedTextAndKeysReachThePageWhileItHasTheFocus) {
  FakePage& page = loaded();
  host.type("ignored");
  EXPECT_TRUE(page.calls.empty()) << "not first responder yet";
  host.tap({10, 100});
  page.calls.clear();
  host.type("Hi Web!");
  host.pressBackspace();
  host.pressReturn();
  EXPECT_EQ(page.calls, (std::vector<std::string>{"type Hi Web!", "press ff08", "release ff08",
                                                  "press ff0d", "release ff0d"}));
  web->resignFirstResponder();
  EXPECT_EQ(page.calls.back(), "blur");
}

// Every key reaches the page while it has the focus, as the GDK events the fake engine records:
// the keyval, the modifier state and the press and release; a key that types goes as its text.
TEST_F(EngineWebViewTest, EveryKeyReachesThePageAsGdkKeyEvents) {
  FakePage& page = loaded();
  host.tap({10, 100});
  struct Case {
    const char* chord;
    unsigned keyval;
    unsigned state;
  };
  const Case cases[] = {
      {"Left", 0xff51, 0},       {"shift+Right", 0xff53, 1}, {"Up", 0xff52, 0},
      {"Down", 0xff54, 0},       {"Home", 0xff50, 0},        {"shift+End", 0xff57, 1},
      {"Page_Up", 0xff55, 0},    {"PageDown", 0xff56, 0},    {"Tab", 0xff09, 0},
      {"shift+Tab", 0xfe20, 1},  {"Delete", 0xffff, 0},      {"BackSpace", 0xff08, 0},
      {"Escape", 0xff1b, 0},     {"Return", 0xff0d, 0},      {"ctrl+a", 0x61, 4},
      {"ctrl+shift+z", 0x5a, 5}, {"alt+d", 0x64, 8},         {"ctrl+Left", 0xff51, 4},
      {"F5", 0xffc2, 0},         {"Insert", 0xff63, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chord);
    page.keys.clear();
    page.calls.clear();
    host.pressKey(*KeyChord::parse(c.chord));
    ASSERT_EQ(page.keys.size(), 2u) << testing::PrintToString(page.calls);
    EXPECT_TRUE(page.keys[0].press);
    EXPECT_FALSE(page.keys[1].press);
    for (const WebEngineKeyEvent& key : page.keys) {
      EXPECT_EQ(key.keyval, c.keyval);
      EXPECT_EQ(key.state, c.state);
    }
  }
  // A key that types goes as its text alone; a key held with Alt types nothing.
  page.calls.clear();
  host.pressKey(*KeyChord::parse("shift+a"));
  host.pressKey(*KeyChord::parse("space"));
  EXPECT_EQ(page.calls, (std::vector<std::string>{"type A", "type  "}));
  // A modifier key itself reaches the page too.
  page.calls.clear();
  page.keys.clear();
  KeyEvent shift = KeyChord{Key::Shift}.press();
  shift.scancode = 225;
  window->handleKey(shift);
  shift.pressed = false;
  shift.modifiers = KeyModifierShift;
  window->handleKey(shift);
  EXPECT_EQ(page.calls, (std::vector<std::string>{"press ffe1", "release ffe1"}));
  ASSERT_EQ(page.keys.size(), 2u);
  EXPECT_EQ(page.keys[1].hardwareKeycode, 50u);
  EXPECT_EQ(page.keys[1].state, 1u);
}

// While one of the page's dialogs shows it holds the keyboard: Return answers it once and the
// page hears no key and no text.
TEST_F(EngineWebViewTest, ThePagesDialogHoldsTheKeyboard) {
  FakePage& page = loaded("https://example.org/form");
  host.tap({10, 100});
  page.calls.clear();
  page.client.pageShowsDialog(1, WebEngineDialogKind::Alert, "Hello", "");
  host.pressKey(KeyChord{Key::Return});
  host.pressKey(KeyChord{Key::Return});
  host.type("x");
  host.advance(ModalOverlay::kFadeDuration);
  EXPECT_EQ(page.calls, std::vector<std::string>{"dialog 1 ok "});
  page.calls.clear();
  page.client.pageShowsDialog(2, WebEngineDialogKind::Confirm, "Leave?", "");
  host.pressKey(KeyChord{Key::Escape});
  host.advance(ModalOverlay::kFadeDuration);
  EXPECT_EQ(page.calls, std::vector<std::string>{"dialog 2 cancel "});
  page.calls.clear();
  host.pressKey(KeyChord{Key::Return});
  EXPECT_EQ(page.calls, (std::vector<std::string>{"press ff0d", "release ff0d"}))
      << "the page has the keys back";
}

// A shortcut the screen answers (the toolbar's Alt+Left) is the screen's, not the page's.
TEST_F(EngineWebViewTest, AShortcutOfTheScreenGoesBeforeThePage) {
  FakePage& page = loaded();
  host.tap({10, 100});
  auto back = std::make_shared<Button>(Rect(0, 530, 44, 38));
  int presses = 0;
  back->addTarget([&](Control&, const Event*) { ++presses; }, ControlEventTouchUpInside);
  back->addKeyEquivalent(*KeyChord::parse("alt+Left"));
  window->addSubview(back);
  page.calls.clear();
  host.pressKey(*KeyChord::parse("alt+Left"));
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(page.calls, std::vector<std::string>{}) << "the page saw neither press nor release";
  // A disabled button leaves the key to the page.
  back->setEnabled(false);
  host.pressKey(*KeyChord::parse("alt+Left"));
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(page.calls, (std::vector<std::string>{"press ff51", "release ff51"}));
}

TEST_F(EngineWebViewTest, DamageRedrawsThatPartOfTheWindow) {
  FakePage& page = loaded();
  window->snapshot();
  ASSERT_FALSE(window->needsRedraw());
  page.client.pageDamaged(10, 20, 30, 40);
  EXPECT_EQ(window->dirtyRect(), Rect(10, 84, 30, 40));
  int draws = page.draws;
  window->snapshot();
  EXPECT_GT(page.draws, draws);
}

TEST_F(EngineWebViewTest, ThePagesDialogsShowAsAlertsAndAnswerThePage) {
  FakePage& page = loaded("https://example.org/form");
  struct Case {
    WebEngineDialogKind kind;
    const char* typed;  // into a prompt's field
    bool tapOk;
    std::string answer;
  };
  const Case cases[] = {
      {WebEngineDialogKind::Alert, nullptr, true, "dialog 1 ok "},
      {WebEngineDialogKind::Confirm, nullptr, true, "dialog 2 ok "},
      {WebEngineDialogKind::Confirm, nullptr, false, "dialog 3 cancel "},
      {WebEngineDialogKind::LeaveConfirm, nullptr, false, "dialog 4 cancel "},
      {WebEngineDialogKind::Prompt, "Ada", true, "dialog 5 ok Ada"},
      {WebEngineDialogKind::Prompt, "x", false, "dialog 6 cancel x"},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(id + 1);
    page.calls.clear();
    page.client.pageShowsDialog(++id, c.kind, "Sure?", "");
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "example.org");
    EXPECT_EQ(alert->message(), "Sure?");
    // From the second dialog in a row on, a button to stop the page's dialogs comes last.
    EXPECT_EQ(alert->numberOfButtons(),
              (c.kind == WebEngineDialogKind::Alert ? 1 : 2) + (id >= 2 ? 1 : 0));
    EXPECT_TRUE(page.calls.empty()) << "the page waits for the answer";
    if (c.typed) {
      ASSERT_TRUE(alert->textFieldAtIndex(0));
      host.type(c.typed);
    }
    tapButton(alert->buttons()[c.tapOk ? alert->firstOtherButtonIndex() : 0]);
    EXPECT_EQ(page.calls, std::vector<std::string>{c.answer});
    EXPECT_FALSE(web->shownPopup());
  }
  // A prompt shows the page's default text.
  page.client.pageShowsDialog(++id, WebEngineDialogKind::Prompt, "Name?", "Grace");
  ASSERT_TRUE(shownAlert());
  EXPECT_EQ(shownAlert()->textFieldAtIndex(0)->text(), "Grace");
  // A shown alert keeps itself alive: none outlives the test.
  tapButton(shownAlert()->buttons()[0]);
  EXPECT_FALSE(web->shownPopup());
}

// A page that shows one dialog after another: from the second in a row on, the dialog offers
// to stop them; once stopped, every dialog of the page gets its default answer without showing,
// until the user goes to another page. A touch on the page between two dialogs breaks the row.
TEST_F(EngineWebViewTest, APagesDialogsInARowCanBeStopped) {
  FakePage& page = loaded("https://example.org/loop");
  const std::string stop = platform::StringTable::localizedString("WEB_DIALOGS_STOP");
  page.client.pageShowsDialog(1, WebEngineDialogKind::Alert, "again", "");
  ASSERT_TRUE(shownAlert());
  EXPECT_EQ(shownAlert()->numberOfButtons(), 1) << "a first dialog offers nothing more";
  tapButton(shownAlert()->buttons()[0]);
  host.tap({10, 100});  // the user turns to the page
  page.client.pageShowsDialog(2, WebEngineDialogKind::Alert, "again", "");
  ASSERT_TRUE(shownAlert());
  EXPECT_EQ(shownAlert()->numberOfButtons(), 1) << "a touch on the page broke the row";
  tapButton(shownAlert()->buttons()[0]);
  page.client.pageShowsDialog(3, WebEngineDialogKind::Confirm, "again?", "");
  ASSERT_TRUE(shownAlert());
  ASSERT_EQ(shownAlert()->numberOfButtons(), 3);
  EXPECT_EQ(shownAlert()->buttonTitleAtIndex(2), stop);
  page.calls.clear();
  tapButton(shownAlert()->buttons()[2]);
  EXPECT_EQ(page.calls, std::vector<std::string>{"dialog 3 cancel "});

  struct Case {
    WebEngineDialogKind kind;
    std::string answer;
  } cases[] = {
      {WebEngineDialogKind::Alert, "ok "},
      {WebEngineDialogKind::Confirm, "cancel "},
      {WebEngineDialogKind::Prompt, "cancel "},
      {WebEngineDialogKind::LeaveConfirm, "ok "},
  };
  int id = 3;
  for (const Case& c : cases) {
    page.calls.clear();
    page.client.pageShowsDialog(++id, c.kind, "more", "default");
    EXPECT_FALSE(web->shownPopup());
    host.advance(0);
    EXPECT_EQ(page.calls,
              std::vector<std::string>{"dialog " + std::to_string(id) + " " + c.answer});
  }
  // A page the page goes to by itself keeps them stopped; one the user goes to shows them.
  page.client.pageShouldNavigate({"https://example.org/next", WebEngineNavigationType::Other});
  page.client.pageShowsDialog(++id, WebEngineDialogKind::Alert, "more", "");
  EXPECT_FALSE(web->shownPopup());
  web->loadRequest(*Url::parse("https://example.org/other"));
  page.client.pageShowsDialog(++id, WebEngineDialogKind::Alert, "hello", "");
  ASSERT_TRUE(shownAlert());
  EXPECT_EQ(shownAlert()->numberOfButtons(), 1);
  tapButton(shownAlert()->buttons()[0]);
}

// A page's dialog of megabytes shows its beginning, a prompt's default text too.
TEST_F(EngineWebViewTest, AHugeDialogShowsItsBeginning) {
  FakePage& page = loaded();
  page.client.pageShowsDialog(1, WebEngineDialogKind::Prompt, std::string(4'000'000, 'W'),
                              std::string(4'000'000, 'P'));
  auto alert = shownAlert();
  ASSERT_TRUE(alert);
  EXPECT_LE(alert->message().size(), AlertView::kMaxMessageCharacters + 3);
  EXPECT_EQ(alert->message().substr(0, 3), "WWW");
  std::string shown = alert->textFieldAtIndex(0)->text();
  EXPECT_LE(shown.size(), AlertView::kMaxMessageCharacters + 3);
  EXPECT_EQ(shown.substr(0, 3), "PPP");
  page.calls.clear();
  tapButton(alert->buttons()[alert->firstOtherButtonIndex()]);
  EXPECT_EQ(page.calls, std::vector<std::string>{"dialog 1 ok " + shown});
}

TEST_F(EngineWebViewTest, APopupWithNowhereToShowIsAnsweredNo) {
  FakePage& page = loaded();
  web->removeFromSuperview();
  page.client.pageShowsDialog(1, WebEngineDialogKind::Confirm, "Leave?", "");
  page.client.pageShowsDialog(2, WebEngineDialogKind::Alert, "Hello", "");
  page.client.pageShowsOptionMenu(3, {{"Red"}, {"Blue"}});
  host.advance(0);
  EXPECT_EQ(page.calls,
            (std::vector<std::string>{"dialog 1 cancel ", "dialog 2 ok ", "menu 3 none"}));
}

TEST_F(EngineWebViewTest, ASelectListShowsAsAChoiceListAndAnswersThePage) {
  FakePage& page = loaded();
  std::vector<WebEngineOption> options = {
      {"Fruit", false, false, true, false},
      {"Apple", true, false, false, true},
      {"Cherry", true, true, false, true},
      {"Out of season", false, false, false, true},
  };
  page.client.pageShowsOptionMenu(7, options);
  auto list = std::dynamic_pointer_cast<ChoiceList>(web->shownPopup());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->buttons().size(), 5u);  // the entries and cancel
  EXPECT_FALSE(list->buttons()[0]->isEnabled()) << "a heading";
  EXPECT_TRUE(list->buttons()[1]->isEnabled());
  EXPECT_FALSE(list->buttons()[3]->isEnabled());
  EXPECT_NE(list->buttons()[2]->currentTitle().find("Cherry"), std::string::npos);
  tapButton(list->buttons()[1]);
  EXPECT_EQ(page.calls, std::vector<std::string>{"menu 7 1"});

  page.calls.clear();
  page.client.pageShowsOptionMenu(8, options);
  list = std::dynamic_pointer_cast<ChoiceList>(web->shownPopup());
  tapButton(list->buttons()[4]);
  EXPECT_EQ(page.calls, std::vector<std::string>{"menu 8 none"});
}

TEST_F(EngineWebViewTest, ARefusedDownloadIsSaidAndThePageStays) {
  FakePage& page = loaded();
  page.client.pageRefusedDownload("https://example.org/file.zip");
  auto alert = shownAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message(), platform::StringTable::localizedString("WEB_DOWNLOAD_REFUSED"));
  EXPECT_TRUE(page.calls.empty());
  ASSERT_EQ(alert->numberOfButtons(), 1);
  tapButton(alert->buttons()[0]);
  EXPECT_FALSE(web->shownPopup());
  EXPECT_TRUE(page.calls.empty()) << "the page stays";
}

TEST_F(EngineWebViewTest, TheViewGoesFirstAndItsPageAfterwardsSilently) {
  FakePage& page = loaded();
  std::shared_ptr<int> destroyed = page.destroyed;
  WebEnginePageClient& client = page.client;
  web->removeFromSuperview();
  web.reset();
  // The page may still be inside one of its own signals: it goes on the main loop, and what it
  // says meanwhile reaches no one.
  EXPECT_EQ(*destroyed, 0);
  EXPECT_FALSE(client.pageShouldNavigate({"https://example.org/", WebEngineNavigationType::Other}));
  client.pageLoadFailed({"g-io-error-quark", 39, "", "", 0});
  host.advance(0);
  EXPECT_EQ(*destroyed, 1);
  EXPECT_TRUE(recorder->events.empty());
}

// A navigation within the page shown (the engine only scrolls, and reports no load): the view
// reports its start and finish once the page's address has become the target; links elsewhere,
// forms and reloads are left to the engine's own reports.
TEST_F(EngineWebViewTest, ANavigationWithinThePageReportsItsStartAndFinish) {
  using T = WebEngineNavigationType;
  struct Case {
    const char* name;
    WebEngineNavigation navigation;
    std::string arrivesAt;
    std::vector<std::string> events;
  };
  const std::string a = "https://example.org/a";
  const std::vector<Case> cases = {
      {"a link to a place",
       {a + "#s30", T::LinkClicked, false, true},
       a + "#s30",
       {"start", "finish"}},
      {"a script's jump", {a + "#s30", T::Other, false, false}, a + "#s30", {"start", "finish"}},
      {"a link to another page's place",
       {"https://example.org/b#s30", T::LinkClicked, false, true},
       "https://example.org/b#s30",
       {}},
      {"a link to the page itself", {a, T::LinkClicked, false, true}, a, {}},
      {"a form to a place", {a + "#s30", T::FormSubmitted, false, true}, a + "#s30", {}},
      {"a reload", {a + "#s30", T::Reload, false, false}, a + "#s30", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePage& page = loaded(a);
    EXPECT_TRUE(page.client.pageShouldNavigate(c.navigation));
    EXPECT_TRUE(recorder->events.empty()) << "nothing before the page is there";
    page.shown = c.arrivesAt;
    page.client.pageStateChanged();
    EXPECT_EQ(recorder->events, c.events);
    // Nothing more once arrived.
    page.client.pageStateChanged();
    EXPECT_EQ(recorder->events, c.events);
  }
}

TEST_F(EngineWebViewTest, ALinkToThePlaceShownFinishesAtOnce) {
  FakePage& page = loaded("https://example.org/a#s30");
  EXPECT_TRUE(page.client.pageShouldNavigate(
      {"https://example.org/a#s30", WebEngineNavigationType::LinkClicked, false, true}));
  EXPECT_TRUE(recorder->events.empty()) << "never from inside the engine's question";
  host.advance(0);
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"start", "finish"}));
}

TEST_F(EngineWebViewTest, BackAndForwardWithinThePageReportTheirStartAndFinish) {
  FakePage& page = loaded("https://example.org/a#s30");
  page.back = true;
  web->goBack();
  EXPECT_EQ(page.calls, std::vector<std::string>{"back"});
  // The engine says it loads while it moves: the finish waits for it.
  page.loading = true;
  page.shown = "https://example.org/a";
  page.client.pageStateChanged();
  EXPECT_TRUE(recorder->events.empty());
  page.loading = false;
  page.client.pageStateChanged();
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"start", "finish"}));

  // Forward to another page is a load of its own, which the engine reports.
  recorder->events.clear();
  page.forward = true;
  web->goForward();
  page.shown = "https://example.org/b";
  page.client.pageStateChanged();
  page.shown = "https://example.org/b#s30";
  page.client.pageStateChanged();
  EXPECT_TRUE(recorder->events.empty());
}

TEST_F(EngineWebViewTest, ALoadThatStartsEndsTheNavigationWithinThePage) {
  FakePage& page = loaded("https://example.org/a");
  EXPECT_TRUE(page.client.pageShouldNavigate(
      {"https://example.org/a#s30", WebEngineNavigationType::LinkClicked, false, true}));
  page.client.pageLoadStarted();
  page.shown = "https://example.org/a#s30";
  page.client.pageStateChanged();
  page.client.pageLoadFinished();
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"start", "finish"}));
}

// After a failed load the failed address is the view's request, and a reload tries it again (the
// engine's own reload would load the page shown before it); a stopped load leaves the page shown
// to reload.
TEST_F(EngineWebViewTest, AReloadAfterAFailureTriesTheFailedAddress) {
  FakePage& page = loaded("https://example.org/a");
  page.client.pageShouldNavigate(
      {"https://example.org/b", WebEngineNavigationType::LinkClicked, false, true});
  page.client.pageLoadStarted();
  page.client.pageLoadFailed(
      {"g-io-error-quark", 39, "Connection refused", "https://example.org/b", 0});
  EXPECT_EQ(web->request()->absoluteString(), "https://example.org/b");
  recorder->asked.clear();
  web->reload();
  EXPECT_EQ(recorder->asked, std::vector<std::string>{"https://example.org/b 3"});
  EXPECT_EQ(page.calls, std::vector<std::string>{"load https://example.org/b"});
  EXPECT_TRUE(web->isLoading());

  // It works this time: the next reload is the engine's.
  page.shown = "https://example.org/b";
  page.client.pageLoadStarted();
  page.client.pageLoadFinished();
  page.calls.clear();
  web->reload();
  EXPECT_EQ(page.calls, std::vector<std::string>{"reload"});

  // A stopped load is no failure to try again.
  page.calls.clear();
  page.client.pageLoadStarted();
  page.client.pageLoadFailed({"WebKitNetworkError", 302, "Load cancelled", "https://x.org/", 0});
  EXPECT_EQ(web->request()->absoluteString(), "https://example.org/b");
  web->reload();
  EXPECT_EQ(page.calls, std::vector<std::string>{"reload"});

  // Refused by the delegate: nothing is loaded.
  page.client.pageLoadStarted();
  page.client.pageLoadFailed(
      {"g-io-error-quark", 39, "Connection refused", "https://example.org/c", 0});
  page.calls.clear();
  recorder->allow = false;
  web->reload();
  EXPECT_TRUE(page.calls.empty());
  EXPECT_EQ(web->request()->absoluteString(), "https://example.org/c");
}

// The process that showed the page ended: the load fails, the page goes (nothing it reports later
// arrives), and a reload makes a new page for the address it showed.
TEST_F(EngineWebViewTest, AfterThePagesProcessEndsAReloadMakesANewPage) {
  FakePage& first = loaded("https://example.org/a");
  std::shared_ptr<int> firstDestroyed = first.destroyed;
  first.client.pageProcessEnded(WebEngineProcessEnd::Crashed);
  EXPECT_EQ(recorder->events,
            std::vector<std::string>{"fail ui.web.frame " + std::to_string(static_cast<long>(
                                                                WebFrameCode::PageProcessEnded))});
  EXPECT_EQ(web->page(), nullptr);
  EXPECT_FALSE(web->isLoading());
  EXPECT_FALSE(web->canGoBack());
  EXPECT_EQ(web->request()->absoluteString(), "https://example.org/a");
  first.client.pageLoadFailed({"g-io-error-quark", 39, "Connection refused", "http://x/", 0});
  EXPECT_EQ(recorder->events.size(), 1u) << "the page gone says nothing more";
  host.advance(0);
  EXPECT_EQ(*firstDestroyed, 1);

  recorder->asked.clear();
  web->reload();
  ASSERT_NE(web->page(), nullptr);
  EXPECT_EQ(recorder->asked, std::vector<std::string>{"https://example.org/a 3"});
  EXPECT_EQ(engine.page->calls, std::vector<std::string>{"load https://example.org/a"});
  engine.page->client.pageLoadStarted();
  EXPECT_EQ(recorder->events.back(), "start");
}

}  // namespace
}  // namespace ui
