// The web view on the real engine (WebKitGTK) under a private X server, with pages served on
// 127.0.0.1: a page with a style sheet, a script, an unsized picture and links renders into our
// window; taps, drags, the wheel and typing reach it; history, reloads, redirects and failures
// reach the delegate as their kind; the page's dialogs and <select> lists show as our own views;
// downloads, new windows and local files are handled as a browser in Zub must; the engine got
// ready ahead of the first page hands that page out first.
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/RunLoop.h"
#include "platform/StringTable.h"
#include "support/SolidPng.h"
#include "support/TestHttpServer.h"
#include "ui/AlertView.h"
#include "ui/ChoiceList.h"
#include "ui/HeadlessHost.h"
#include "ui/ModalOverlay.h"
#include "ui/TextField.h"
#include "ui/Window.h"
#include "ui/web/EngineWebView.h"
#include "ui/web/WebEngineLoader.h"
#include "ui/web/WebEngineWarmer.h"
#include "ui/web/WebLoadError.h"
#include "webkit/EngineDisplay.h"

namespace ui {
namespace {

using platform::Url;

// A limit against an engine that never answers; passing steps take milliseconds.
constexpr double kLimit = 30;

// The test site. Everything a test taps sits at a fixed place of the page (in points), all of
// it within the view's 320 x 460 points: two columns of 150 x 40.
const char* const kIndex = R"html(<!doctype html>
<html><head><title>Probe</title><link rel="stylesheet" href="/style.css">
<meta name="viewport" content="width=device-width"></head><body>
<h1 id="h">Probe page</h1>
<p id="t">static text</p>
<img id="pic" src="/pic.png">
<a id="next" class="spot" style="top:200px" href="/page2.html">Next page</a>
<a id="blank" class="spot" style="top:250px" href="/page2.html" target="_blank">New window</a>
<a id="local" class="spot" style="top:300px" href="file:///etc/hostname">Local file</a>
<a id="download" class="spot" style="top:350px" href="/file.bin">Download</a>
<button id="alert" class="spot" style="top:400px" onclick="window.alerts=(window.alerts||0)+1; alert('Hello from the page'); document.getElementById('t').textContent='alert closed'">Alert</button>
<input id="field" class="spot" style="top:200px; left:170px" oninput="document.getElementById('t').textContent='typed: '+this.value">
<select id="fruit" class="spot" style="top:250px; left:170px"><option>Apple</option><option>Banana</option><option>Cherry</option></select>
<button id="prompt" class="spot" style="top:300px; left:170px" onclick="document.getElementById('t').textContent='name: '+prompt('Your name?','Ada')">Prompt</button>
<button id="confirm" class="spot" style="top:350px; left:170px" onclick="document.getElementById('t').textContent='confirmed: '+confirm('Sure?')">Confirm</button>
<div style="height:3000px"></div>
<script>document.getElementById('t').textContent = 'JS ran: ' + (6 * 7);</script>
</body></html>)html";
const char* const kStyle =
    "body { background: #e8f0ff; margin: 0; font-family: 'DejaVu Sans'; }"
    "h1 { color: rgb(200, 30, 30); margin: 8px; }"
    "#pic { position: absolute; left: 8px; top: 120px; }"
    ".spot { position: absolute; left: 8px; width: 150px; height: 40px; display: block; }";
const char* const kPage2 =
    "<!doctype html><html><head><title>Page two</title></head>"
    "<body><h1>Page two</h1></body></html>";

class Recorder : public WebViewDelegate {
 public:
  bool shouldStartLoad(WebView&, const Url& url, WebNavigationType type) override {
    asked.push_back({url.absoluteString(), type});
    return refuse.empty() || url.absoluteString().find(refuse) == std::string::npos;
  }
  void didStartLoad(WebView&) override { ++started; }
  void didFinishLoad(WebView&) override { ++finished; }
  void didFailLoad(WebView&, const platform::Error& error) override { failures.push_back(error); }

  std::vector<std::pair<std::string, WebNavigationType>> asked;
  std::string refuse;
  int started = 0;
  int finished = 0;
  std::vector<platform::Error> failures;
};

class EngineWebViewOnWebKitTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testsupport::useEngineDisplay());
    server_.setHandler([this](const testsupport::RecordedRequest& request) {
      testsupport::ScriptedReply reply;
      reply.contentType = "text/html; charset=utf-8";
      if (request.path == "/" || request.path == "/index.html") {
        reply.body = kIndex;
      } else if (request.path == "/style.css") {
        reply.contentType = "text/css";
        reply.body = kStyle;
      } else if (request.path == "/pic.png") {
        reply.contentType = "image/png";
        reply.body = picture_;
      } else if (request.path == "/page2.html") {
        reply.body = kPage2;
      } else if (request.path == "/redirect") {
        reply.status = 302;
        reply.headers = {{"Location", "/page2.html"}};
      } else if (request.path == "/redirect-mail") {
        reply.status = 302;
        reply.headers = {{"Location", "mailto:a@example.org?attach=/root/.ssh/id_rsa"}};
      } else if (request.path == "/file.bin") {
        reply.contentType = "application/octet-stream";
        reply.body = std::string(1000, 'z');
      } else {
        reply.status = 404;
        reply.body = "<html><body>not here</body></html>";
      }
      return reply;
    });
    ASSERT_TRUE(server_.start());
    window_->makeKeyWindow();
    web_ = std::make_shared<EngineWebView>(Rect(0, 64, 320, 460));
    web_->setDelegate(recorder_);
    window_->addSubview(web_);
  }

  void TearDown() override {
    if (web_) web_->removeFromSuperview();
    web_.reset();
    platform::RunLoop::main().runPending();
  }

  bool waitFor(const std::function<bool()>& condition) {
    return platform::RunLoop::main().runUntil(condition, kLimit);
  }

  // Loads `path` of the site and waits for the load and the first pixels.
  void load(const std::string& path) {
    int finished = recorder_->finished;
    web_->loadRequest(*Url::parse(server_.url(path)));
    ASSERT_TRUE(waitFor([&] { return recorder_->finished > finished; }))
        << "failures: " << recorder_->failures.size();
    ASSERT_TRUE(waitFor([&] { return web_->hasPainted(); }));
  }

  // The result of `script` in the page, as text.
  std::string evaluate(const std::string& script) {
    std::optional<std::optional<std::string>> result;
    web_->page()->evaluateScript(script, [&](std::optional<std::string> value) { result = value; });
    EXPECT_TRUE(waitFor([&] { return result.has_value(); })) << script;
    return result && *result ? **result : "<failed>";
  }

  bool waitForText(const std::string& expected) {
    std::string last;
    bool found = waitFor([&] {
      last = evaluate(
          "document.getElementById('t') ? document.getElementById('t').textContent "
          ": document.title");
      return last == expected;
    });
    EXPECT_TRUE(found) << "last: " << last;
    return found;
  }

  bool waitForTitle(const std::string& title) {
    return waitFor([&] { return web_->title() == title && !web_->isLoading(); });
  }

  // A tap on the page at a point of the page.
  void tapPage(double x, double y) { host_.tap(web_->convertPointToWindow({x, y})); }

  void tapButton(const std::shared_ptr<Button>& button) {
    host_.tap(button->convertPointToWindow(
        {button->bounds().width() / 2, button->bounds().height() / 2}));
    EXPECT_TRUE(waitFor([&] { return web_->shownPopup() == nullptr; })) << "the popup goes";
  }

  std::vector<WebNavigationType> typesAskedFor(const std::string& path) const {
    std::vector<WebNavigationType> types;
    for (const auto& [url, type] : recorder_->asked) {
      if (url == server_.url(path)) types.push_back(type);
    }
    return types;
  }

  // Asks for a page once the engine's warm-up has reached `reached`, without letting it go on
  // first: the page opens, its history starts with it, and the warm-up ends as it would have.
  void openDuringWarmUp(WebEngineWarmer::State reached) {
    host_.attachToRunLoop();
    auto warmer = WebEngineWarmer::create(window_);
    warmer->pageLikely();
    ASSERT_TRUE(waitFor([&] { return warmer->state() == reached; }));
    load("/");
    EXPECT_FALSE(web_->canGoBack());
    EXPECT_TRUE(recorder_->failures.empty());
    ASSERT_TRUE(waitFor([&] { return warmer->state() == WebEngineWarmer::State::Ready; }));
    tapPage(60, 220);
    EXPECT_TRUE(waitForTitle("Page two"));
    EXPECT_TRUE(web_->canGoBack());
  }

  testsupport::TestHttpServer server_;
  std::string picture_ = testsupport::solidPng(40, 30, 1, 0.5, 0);
  std::shared_ptr<Window> window_ = std::make_shared<Window>();
  HeadlessHost host_{window_};
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<EngineWebView> web_;
};

// The page as the engine lays it out and paints it into our window: its style sheet, its script,
// its unsized picture at the picture's own size, all at the window's scale.
TEST_F(EngineWebViewOnWebKitTest, APageRendersWithItsStyleSheetScriptAndPictures) {
  load("/");
  EXPECT_EQ(web_->title(), "Probe");
  EXPECT_TRUE(waitForText("JS ran: 42"));
  EXPECT_EQ(evaluate("getComputedStyle(document.getElementById('h')).color"), "rgb(200, 30, 30)");
  EXPECT_EQ(evaluate("[pic.naturalWidth, pic.width, pic.height].join()"), "40,40,30");

  auto picture = window_->snapshot();
  ASSERT_TRUE(picture);
  double scale = window_->scale();
  // The colour at a pixel of the window, as "r,g,b" rounded to tens (the engine's colour
  // conversion may be off by one).
  auto colour = [&](int x, int y) {
    uint32_t argb = picture->pixelAt(x, y);
    auto tens = [](uint32_t c) {
      return std::to_string(static_cast<int>(std::lround((c & 0xFF) / 10.0)));
    };
    return tens(argb >> 16) + "," + tens(argb >> 8) + "," + tens(argb);
  };
  auto at = [&](double x, double y) {
    return colour(static_cast<int>(x * scale), static_cast<int>((y + 64) * scale));
  };
  const std::string orange = "26,13,0", background = "23,24,26";
  EXPECT_EQ(at(28, 135), orange) << "the picture, at its place and size";
  EXPECT_EQ(at(280, 160), background) << "the style sheet's background";
  // Painted at the window's scale: the picture's right edge falls between two device pixels.
  int row = static_cast<int>((135 + 64) * scale);
  EXPECT_EQ(colour(static_cast<int>(48 * scale) - 1, row), orange);
  EXPECT_EQ(colour(static_cast<int>(48 * scale), row), background);
}

// Links, history, reloads and redirects are asked of the delegate as their kind; refusals and
// failures come back as the browser's errors.
TEST_F(EngineWebViewOnWebKitTest, NavigationsReachTheDelegateAsTheirKind) {
  load("/");
  tapPage(60, 220);  // "Next page"
  ASSERT_TRUE(waitForTitle("Page two"));
  EXPECT_EQ(typesAskedFor("/page2.html"),
            std::vector<WebNavigationType>{WebNavigationType::LinkClicked});
  EXPECT_TRUE(web_->canGoBack());
  EXPECT_FALSE(web_->canGoForward());

  web_->goBack();
  ASSERT_TRUE(waitForTitle("Probe"));
  EXPECT_TRUE(web_->canGoForward());
  web_->goForward();
  ASSERT_TRUE(waitForTitle("Page two"));
  int finished = recorder_->finished;
  web_->reload();
  ASSERT_TRUE(waitFor([&] { return recorder_->finished > finished; }));
  EXPECT_EQ(typesAskedFor("/"), (std::vector<WebNavigationType>{WebNavigationType::Other,
                                                                WebNavigationType::BackForward}));
  EXPECT_EQ(
      typesAskedFor("/page2.html"),
      (std::vector<WebNavigationType>{WebNavigationType::LinkClicked,
                                      WebNavigationType::BackForward, WebNavigationType::Reload}));

  // A redirect: the first address as the program's load, its hop as Other.
  recorder_->asked.clear();
  load("/redirect");
  EXPECT_EQ(typesAskedFor("/redirect"), std::vector<WebNavigationType>{WebNavigationType::Other});
  EXPECT_EQ(typesAskedFor("/page2.html"), std::vector<WebNavigationType>{WebNavigationType::Other});
  EXPECT_EQ(web_->request()->absoluteString(), server_.url("/page2.html"));

  // A redirect out of the web is asked, and when refused ends as cancelled: no error to show.
  load("/");
  recorder_->asked.clear();
  recorder_->refuse = "mailto:";
  recorder_->failures.clear();
  web_->loadRequest(*Url::parse(server_.url("/redirect-mail")));
  ASSERT_TRUE(waitFor([&] { return !recorder_->failures.empty(); }));
  ASSERT_EQ(recorder_->asked.size(), 2u);
  EXPECT_EQ(recorder_->asked[1],
            std::make_pair(std::string("mailto:a@example.org?attach=/root/.ssh/id_rsa"),
                           WebNavigationType::Other));
  EXPECT_EQ(recorder_->failures[0].code, static_cast<long>(WebUrlLoadingCode::Cancelled));

  // A server that is down.
  std::string down;
  {
    testsupport::TestHttpServer gone;
    ASSERT_TRUE(gone.start());
    down = gone.url("/down");
  }
  recorder_->failures.clear();
  web_->loadRequest(*Url::parse(down));
  ASSERT_TRUE(waitFor([&] { return !recorder_->failures.empty(); }));
  EXPECT_EQ(recorder_->failures[0].domain, kWebUrlLoadingErrorDomain);
  EXPECT_EQ(recorder_->failures[0].code, static_cast<long>(WebUrlLoadingCode::CannotConnectToHost));

  // A port the engine never connects to (it shows an empty page in place, saying nothing).
  recorder_->failures.clear();
  web_->loadRequest(*Url::parse("http://127.0.0.1:25/mail"));
  ASSERT_TRUE(waitFor([&] { return !recorder_->failures.empty(); }));
  EXPECT_EQ(recorder_->failures[0].domain, kWebFrameErrorDomain);
  EXPECT_EQ(recorder_->failures[0].code, static_cast<long>(WebFrameCode::PortNotAllowed));
}

// The page's alert, prompt and <select> list show as our views and their answers reach the page;
// a download is refused with a message and the page stays.
TEST_F(EngineWebViewOnWebKitTest, ThePagesPopupsShowAsOurOwnViews) {
  load("/");
  tapPage(60, 420);  // "Alert"
  std::shared_ptr<AlertView> alert;
  ASSERT_TRUE(waitFor([&] {
    alert = std::dynamic_pointer_cast<AlertView>(web_->shownPopup());
    return alert != nullptr;
  }));
  EXPECT_EQ(alert->message(), "Hello from the page");
  EXPECT_EQ(alert->title(), "127.0.0.1");
  tapButton(alert->buttons().front());
  EXPECT_TRUE(waitForText("alert closed"));

  tapPage(240, 320);  // "Prompt"
  ASSERT_TRUE(waitFor([&] {
    alert = std::dynamic_pointer_cast<AlertView>(web_->shownPopup());
    return alert != nullptr;
  }));
  ASSERT_TRUE(alert->textFieldAtIndex(0));
  EXPECT_EQ(alert->textFieldAtIndex(0)->text(), "Ada");
  host_.type(" Lovelace");
  tapButton(alert->buttons().back());
  EXPECT_TRUE(waitForText("name: Ada Lovelace"));

  tapPage(240, 270);  // the <select>
  std::shared_ptr<ChoiceList> list;
  ASSERT_TRUE(waitFor([&] {
    list = std::dynamic_pointer_cast<ChoiceList>(web_->shownPopup());
    return list != nullptr;
  }));
  ASSERT_EQ(list->entries().size(), 3u);
  EXPECT_TRUE(list->entries()[0].chosen);
  EXPECT_EQ(list->entries()[2].title, "Cherry");
  tapButton(list->buttons()[2]);
  EXPECT_TRUE(waitFor([&] { return evaluate("fruit.value") == "Cherry"; }));

  tapPage(60, 370);  // "Download"
  ASSERT_TRUE(waitFor([&] {
    alert = std::dynamic_pointer_cast<AlertView>(web_->shownPopup());
    return alert != nullptr;
  }));
  EXPECT_EQ(alert->message(), platform::StringTable::localizedString("WEB_DOWNLOAD_REFUSED"));
  tapButton(alert->buttons().front());
  EXPECT_EQ(web_->title(), "Probe");
  EXPECT_EQ(evaluate("location.pathname"), "/");
}

// A tap clicks, typing reaches the field with the focus, a drag and the wheel scroll the page; a
// link to a new window loads in place, and a link to a local file loads nothing even when the
// delegate would let it.
TEST_F(EngineWebViewOnWebKitTest, InputReachesThePageAndItsLinksStayInPlace) {
  load("/");
  tapPage(240, 220);  // the text field
  // Typed once the caret is in the field, as a person would.
  ASSERT_TRUE(waitFor([&] { return evaluate("document.activeElement.id") == "field"; }));
  // The page takes keys one at a time while a drag or the wheel goes its own way: each step
  // waits for its own result, else a key still on its way edits the field after the page has
  // scrolled, and the engine scrolls the field's caret back into view.
  host_.type("Hi Web!");
  EXPECT_TRUE(waitForText("typed: Hi Web!"));
  host_.pressBackspace();
  EXPECT_TRUE(waitForText("typed: Hi Web"));

  host_.drag({160, 500}, {160, 300}, 10);
  EXPECT_TRUE(waitFor([&] { return evaluate("window.scrollY") != "0"; }));
  int dragged = std::stoi(evaluate("window.scrollY"));
  EXPECT_NEAR(dragged, 200, 20) << "the page follows the finger";
  host_.scroll({160, 300}, 0, 120);
  EXPECT_TRUE(waitFor([&] { return std::stoi(evaluate("window.scrollY")) > dragged + 60; }));
  web_->page()->evaluateScript("window.scrollTo(0, 0)", nullptr);
  EXPECT_TRUE(waitFor([&] { return evaluate("window.scrollY") == "0"; }));

  int started = recorder_->started;
  tapPage(60, 320);  // "Local file"
  tapPage(60, 270);  // "New window"
  ASSERT_TRUE(waitForTitle("Page two"));
  EXPECT_EQ(typesAskedFor("/page2.html"),
            std::vector<WebNavigationType>{WebNavigationType::LinkClicked});
  EXPECT_EQ(recorder_->started, started + 1) << "only the new window's page loaded";
  EXPECT_EQ(window_->subviews().size(), 1u) << "no other window or view";
}

// The keyboard on the real engine, through the window's key path as the desktop window sends
// keys: a field edited with the caret keys, Tab moving the page's own focus, the page scrolled by
// its keys, and the page's alert answered by Return once and its confirmation refused by Escape.
TEST_F(EngineWebViewOnWebKitTest, KeysEditScrollAndAnswerThePage) {
  load("/");
  tapPage(240, 220);  // the text field
  ASSERT_TRUE(waitFor([&] { return evaluate("document.activeElement.id") == "field"; }));
  // One key at a time, each waiting for its effect, as the page takes them in order.
  auto press = [&](const char* chord) { host_.pressKey(*KeyChord::parse(chord)); };
  host_.type("abcdef");
  ASSERT_TRUE(waitForText("typed: abcdef"));
  for (const char* chord : {"Left", "Left", "Left"}) press(chord);
  host_.type("X");
  ASSERT_TRUE(waitForText("typed: abcXdef"));
  press("Home");
  host_.type("H");
  EXPECT_TRUE(waitForText("typed: HabcXdef"));
  // The caret sits after "H": Shift+End selects the rest, Delete takes it.
  press("shift+End");
  press("Delete");
  EXPECT_TRUE(waitForText("typed: H"));
  press("Tab");
  EXPECT_TRUE(waitFor([&] { return evaluate("document.activeElement.id") == "fruit"; }));

  // The page, not a field, has the keys: End and Home scroll it.
  evaluate("document.activeElement.blur()");
  press("End");
  EXPECT_TRUE(waitFor([&] { return std::stoi(evaluate("window.scrollY")) > 1000; }));
  press("Home");
  EXPECT_TRUE(waitFor([&] { return evaluate("window.scrollY") == "0"; }));

  tapPage(60, 420);  // "Alert"
  ASSERT_TRUE(waitFor([&] { return web_->shownPopup() != nullptr; }));
  press("Return");
  EXPECT_TRUE(waitForText("alert closed"));
  // The alert's button kept the page's focus: a Return behind the alert would have pressed it
  // again.
  EXPECT_EQ(evaluate("window.alerts"), "1");
  EXPECT_EQ(web_->shownPopup(), nullptr);

  tapPage(240, 370);  // "Confirm"
  ASSERT_TRUE(waitFor([&] { return web_->shownPopup() != nullptr; }));
  press("Escape");
  EXPECT_TRUE(waitForText("confirmed: false"));
}

// The engine got ready ahead of the first page (as when an answer with web links shows): the page
// it readied is the first page shown, and the empty page it loaded is no way back.
TEST_F(EngineWebViewOnWebKitTest, ThePageReadiedAheadIsTheFirstPageWithAnEmptyHistory) {
  host_.attachToRunLoop();
  auto warmer = WebEngineWarmer::create(window_);
  warmer->pageLikely();
  ASSERT_TRUE(waitFor([&] { return warmer->state() == WebEngineWarmer::State::Ready; }));
  auto engine = WebEngineLoader::engine(static_cast<int>(window_->scale()));
  ASSERT_TRUE(engine.ok());
  ASSERT_TRUE(waitFor([&] { return (*engine)->prewarmed(); }));

  load("/");
  EXPECT_FALSE((*engine)->prewarmed()) << "handed out";
  // Nothing of the warm-up reaches the delegate.
  ASSERT_EQ(recorder_->asked.size(), 1u);
  EXPECT_EQ(recorder_->asked[0].first, server_.url("/"));
  EXPECT_EQ(recorder_->started, 1);
  EXPECT_TRUE(recorder_->failures.empty());
  EXPECT_FALSE(web_->canGoBack());

  tapPage(60, 220);
  ASSERT_TRUE(waitForTitle("Page two"));
  EXPECT_TRUE(web_->canGoBack());
  web_->goBack();
  ASSERT_TRUE(waitForTitle("Probe"));
  EXPECT_FALSE(web_->canGoBack());
  EXPECT_TRUE(web_->canGoForward());
  // Back once more leads nowhere.
  web_->goBack();
  platform::RunLoop::main().runPending();
  EXPECT_EQ(web_->request()->absoluteString(), server_.url("/"));
  EXPECT_TRUE(recorder_->failures.empty());
}

// A link tapped at any moment of the warm-up opens its page: before the engine started, and after
// it began readying its page but before that page loaded (a page of its own then).
TEST_F(EngineWebViewOnWebKitTest, APageAskedForBeforeTheEngineStartedStillOpens) {
  openDuringWarmUp(WebEngineWarmer::State::Loading);
}

TEST_F(EngineWebViewOnWebKitTest, APageAskedForBeforeThePageReadiedLoadedStillOpens) {
  openDuringWarmUp(WebEngineWarmer::State::Ready);
}

}  // namespace
}  // namespace ui
