// The in-app browser on the real web engine under a private X server, with pages served on
// 127.0.0.1 and an xdg-open of the test's own: the error page goes when a reload works and the
// page takes taps again; a reload after a link failed tries that link again; after the web process
// is killed a reload shows the page again; links of other schemes are routed without covering the
// page ("zub" to the application, a local file nowhere); the page's alert is our alert; a redirect
// out of the web reaches the desktop only once the user agrees, as does a link a page's script
// clicks after a tap elsewhere; a mail address goes to the desktop without its attachment.
#include <signal.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/browser/WebBrowserViewController.h"
#include "platform/RunLoop.h"
#include "platform/StringTable.h"
#include "support/FakeXdgOpen.h"
#include "support/TestHttpServer.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/HeadlessHost.h"
#include "ui/ModalOverlay.h"
#include "ui/Window.h"
#include "ui/web/EngineWebView.h"
#include "ui/web/WebEngineLoader.h"
#include "ui/web/WebEngineWarmer.h"
#include "webkit/BrowserOnEngineTest.h"
#include "webkit/EngineDisplay.h"
#include "webkit/EngineProcesses.h"

namespace {

// A limit against an engine that never answers; passing steps take milliseconds.
constexpr double kLimit = 30;
const char* const kMail = "mailto:a@example.org?attach=/root/.ssh/id_rsa";
const char* const kAsk = "zub://query/ask?question=Who%20wrote%20Alien%3F";

// Every link sits at a fixed place of the page (in points): 50 points a row from the top.
std::string linksPage(const std::string& title) {
  return "<!doctype html><html><head><title>" + title +
         "</title><style>body{margin:0;font-family:'DejaVu Sans'}a,button{display:block;"
         "height:50px;width:300px}</style></head><body>"
         "<a href='/next'>Next page</a>"
         "<a href='" +
         std::string(kAsk) +
         "'>Ask Zub</a>"
         "<a href='file:///etc/hostname'>A local file</a>"
         "<button onclick=\"alert('Hello from the page')\">Alert</button>"
         "<a href='/redirect-mail'>Write to us</a>"
         "<a href='/flaky'>Sometimes down</a>"
         "</body></html>";
}

// A page whose script turns a tap anywhere on its first row into a click on a link to another
// application: the first tap a mail address's, the next a "zub" link's (one the page hides). Its
// second row is the mail address's link itself.
std::string scriptedClicksPage() {
  return "<!doctype html><html><head><title>Scripted</title><style>body{margin:0}"
         "div,a{display:block;height:50px;width:300px}</style></head><body>"
         "<div id=blank>Tap here</div>"
         "<a id=mail href='" +
         std::string(kMail) + "&subject=Hi'>Write to us</a>" + "<a id=ask href='" + kAsk +
         "' style='display:none'>Ask</a>"
         "<script>let taps = 0;"
         "document.getElementById('blank').addEventListener('click', () => {"
         "  document.getElementById(++taps == 1 ? 'mail' : 'ask').click(); });"
         "</script></body></html>";
}

class FakeToolbar : public WebBrowserToolbar {
 public:
  bool backEnabled() const override { return false; }
  void setBackEnabled(bool) override {}
  void setForwardEnabled(bool) override {}
  void setLoading(bool) override {}
  void showBrowserControls(bool) override {}
  void hideBrowserControls(bool) override {}
};

class WebBrowserOnWebKitTest : public testsupport::BrowserOnEngineTest {
 protected:
  WebBrowserOnWebKitTest() : BrowserOnEngineTest(kLimit) {}

  void SetUp() override {
    ASSERT_TRUE(testsupport::useEngineDisplay());
    ui::Application::shared().setUrlOpener(nullptr);
    server_.setHandler([this](const testsupport::RecordedRequest& request) {
      testsupport::ScriptedReply reply;
      reply.contentType = "text/html; charset=utf-8";
      if (request.path == "/flaky" && flakyFails_) {
        // Redirected to itself until the engine gives up: the load fails.
        reply.status = 302;
        reply.headers = {{"Location", "/flaky"}};
      } else if (request.path == "/scripted") {
        reply.body = scriptedClicksPage();
      } else if (request.path == "/redirect-mail") {
        reply.status = 302;
        reply.headers = {{"Location", kMail}};
      } else {
        reply.body = linksPage(request.path == "/next"    ? "Next"
                               : request.path == "/flaky" ? "Flaky"
                                                          : "Links");
      }
      return reply;
    });
    ASSERT_TRUE(server_.start());
    window_->makeKeyWindow();
    // As the application makes its browser: each page has the next one readied after it.
    host_.attachToRunLoop();
    WebBrowserViewController::Dependencies dependencies;
    dependencies.makeWebView = [engine = warmer_->engineForPages()](const ui::Rect& frame) {
      return std::make_shared<ui::EngineWebView>(frame, engine);
    };
    dependencies.toolbar = std::make_shared<FakeToolbar>();
    dependencies.openApplicationURL = [this](const std::string& url) {
      applicationOpened_.push_back(url);
    };
    show(WebBrowserViewController::create(std::move(dependencies)));
  }

  bool waitForTitle(const std::string& title) {
    return waitFor([&] { return web().title() == title && !web().isLoading(); });
  }

  // A tap on the page's row `row` (0 at the top).
  void tapRow(int row) { host_.tap(web().convertPointToWindow({100, 25.0 + 50 * row})); }

  void answer(const std::shared_ptr<ui::AlertView>& alert, const std::string& key) {
    for (const auto& button : alert->buttons()) {
      if (button->currentTitle() != platform::StringTable::localizedString(key)) continue;
      host_.tap(button->convertPointToWindow(
          {button->bounds().width() / 2, button->bounds().height() / 2}));
      EXPECT_TRUE(waitFor([&] { return !alert->isVisible(); })) << "the alert goes";
      return;
    }
    ADD_FAILURE() << "no button " << key;
  }

  testsupport::FakeXdgOpen desktop_;
  testsupport::TestHttpServer server_;
  // Whether "/flaky" fails (read on the server's thread).
  std::atomic<bool> flakyFails_{true};
  std::shared_ptr<ui::WebEngineWarmer> warmer_ = ui::WebEngineWarmer::create(window_);
  std::vector<std::string> applicationOpened_;
};

TEST_F(WebBrowserOnWebKitTest, AFailedLoadsErrorPageGoesWhenTheReloadWorks) {
  browser_->loadUrl(*platform::Url::parse(server_.url("/flaky")));
  ASSERT_TRUE(waitFor([&] { return browser_->errorView() != nullptr; }));

  // The server is mended; the user reloads.
  flakyFails_ = false;
  browser_->refresh();
  ASSERT_TRUE(waitForTitle("Flaky"));
  EXPECT_EQ(browser_->errorView(), nullptr);
  // The page takes taps again: its first link leads on.
  tapRow(0);
  ASSERT_TRUE(waitForTitle("Next"));
  EXPECT_EQ(browser_->errorView(), nullptr);
}

// The page's link fails: the error page covers the page it was on, and the reload button tries the
// link again (not the page before it), which shows once its server works.
TEST_F(WebBrowserOnWebKitTest, AReloadAfterALinkFailedTriesThatLinkAgain) {
  browser_->loadUrl(*platform::Url::parse(server_.url("/")));
  ASSERT_TRUE(waitForTitle("Links"));
  tapRow(5);  // "Sometimes down"
  ASSERT_TRUE(waitFor([&] { return browser_->errorView() != nullptr; }));
  EXPECT_EQ(web().request()->absoluteString(), server_.url("/flaky"));

  // Still down: the same error again, the page under it untouched.
  server_.clear();
  browser_->refresh();
  ASSERT_TRUE(waitFor([&] { return !server_.requests().empty() && !web().isLoading(); }));
  ASSERT_TRUE(waitFor([&] { return browser_->errorView() != nullptr; }));
  for (const auto& request : server_.requests()) EXPECT_EQ(request.path, "/flaky");

  flakyFails_ = false;
  browser_->refresh();
  ASSERT_TRUE(waitForTitle("Flaky"));
  EXPECT_EQ(browser_->errorView(), nullptr);
  EXPECT_TRUE(web().canGoBack()) << "the page the link was on is the way back";
}

// The web process that shows the page (the page readied ahead, with the next one readied beside
// it) is killed: the browser says the page could not be shown, and the reload button shows the
// page again in a process of its own, which takes taps.
TEST_F(WebBrowserOnWebKitTest, AfterTheWebProcessIsKilledAReloadShowsThePageAgain) {
  auto engine = [&] { return ui::WebEngineLoader::engine(static_cast<int>(window_->scale())); };
  warmer_->pageLikely();
  ASSERT_TRUE(waitFor([&] { return engine().ok() && (*engine())->prewarmed(); }));
  browser_->loadUrl(*platform::Url::parse(server_.url("/")));
  ASSERT_TRUE(waitForTitle("Links"));
  ASSERT_TRUE(waitFor([&] { return web().hasPainted() && (*engine())->prewarmed(); }));
  std::vector<pid_t> processes = testsupport::engineWebProcesses();
  ASSERT_FALSE(processes.empty());
  for (pid_t pid : processes) ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_TRUE(waitFor([&] { return browser_->errorView() != nullptr; }));
  EXPECT_EQ(web().page(), nullptr);

  browser_->refresh();
  ASSERT_TRUE(waitForTitle("Links"));
  ASSERT_TRUE(waitFor([&] { return web().hasPainted() && !web().isLoadingContent(); }));
  EXPECT_EQ(browser_->errorView(), nullptr);
  // The page is drawn again: its first link's blue text on the white page. The new web process
  // may paint the page before its text (a loaded page's first frames), so the test waits for it.
  auto textShows = [&] {
    auto picture = window_->snapshot();
    if (!picture) return false;
    ui::Point link = web().convertPointToWindow({0, 10});
    double scale = window_->scale();
    for (int dx = 0; dx < 60 * scale; ++dx) {
      uint32_t argb = picture->pixelAt(static_cast<int>(link.x * scale) + dx,
                                       static_cast<int>(link.y * scale));
      if (((argb >> 16) & 0xFF) < 128) return true;
    }
    return false;
  };
  EXPECT_TRUE(waitFor(textShows)) << "the page's text shows";
  EXPECT_NE(testsupport::engineWebProcesses(), processes);
  tapRow(0);
  ASSERT_TRUE(waitForTitle("Next"));
}

TEST_F(WebBrowserOnWebKitTest, OtherLinksAreRoutedAndThePageStays) {
  browser_->loadUrl(*platform::Url::parse(server_.url("/")));
  ASSERT_TRUE(waitForTitle("Links"));

  // A "zub" link asks its question of the application.
  tapRow(1);
  ASSERT_TRUE(waitFor([&] { return !applicationOpened_.empty(); }));
  EXPECT_EQ(applicationOpened_, std::vector<std::string>{kAsk});

  // The page's alert is ours, and the page goes on once it is dismissed.
  tapRow(3);
  std::shared_ptr<ui::AlertView> alert;
  ASSERT_TRUE(waitFor([&] {
    alert = std::dynamic_pointer_cast<ui::AlertView>(web().shownPopup());
    return alert != nullptr;
  }));
  EXPECT_EQ(alert->message(), "Hello from the page");
  answer(alert, "BUTTON_OK");
  EXPECT_FALSE(web().shownPopup());

  // A local file loads nothing: the page stays, uncovered.
  tapRow(2);
  tapRow(0);  // a load that follows shows that the tap before it led nowhere
  ASSERT_TRUE(waitForTitle("Next"));
  EXPECT_EQ(web().request()->absoluteString(), server_.url("/next"));
  EXPECT_EQ(browser_->errorView(), nullptr);
  EXPECT_TRUE(desktop_.recorded().empty());
  EXPECT_EQ(applicationOpened_.size(), 1u);
}

TEST_F(WebBrowserOnWebKitTest, ARedirectOutOfTheWebOpensOnlyOnceTheUserAgrees) {
  browser_->loadUrl(*platform::Url::parse(server_.url("/")));
  ASSERT_TRUE(waitForTitle("Links"));
  for (const char* choice : {"BUTTON_CANCEL", "LINK_OPEN_BUTTON"}) {
    SCOPED_TRACE(choice);
    tapRow(4);  // "Write to us": redirected to a mail address with an attachment
    std::shared_ptr<ui::AlertView> alert;
    ASSERT_TRUE(waitFor([&] {
      alert = browser_->linkOpener().shownAlert();
      return alert != nullptr;
    }));
    // The alert names what the desktop would get: the address without the file it was to
    // attach.
    EXPECT_EQ(alert->message(), "mailto:a@example.org");
    EXPECT_EQ(browser_->errorView(), nullptr) << "the page is not covered";
    answer(alert, choice);
  }
  ASSERT_TRUE(waitFor([&] { return !desktop_.recorded().empty(); }));
  // The mail program gets the address without the file it was to attach.
  EXPECT_EQ(desktop_.recorded(), std::vector<std::string>{"mailto:a@example.org"});
  EXPECT_EQ(web().title(), "Links");
}

// After a tap anywhere, a page's script can click any link: only a tap on the link itself is the
// user's, so the other applications' links wait for the user's word, and nothing is opened before.
TEST_F(WebBrowserOnWebKitTest, ALinkAScriptClicksAfterATapElsewhereAsksFirst) {
  browser_->loadUrl(*platform::Url::parse(server_.url("/scripted")));
  ASSERT_TRUE(waitForTitle("Scripted"));

  tapRow(0);  // the script clicks the mail address
  std::shared_ptr<ui::AlertView> alert;
  ASSERT_TRUE(waitFor([&] {
    alert = browser_->linkOpener().shownAlert();
    return alert != nullptr;
  }));
  EXPECT_EQ(alert->message(), "mailto:a@example.org?subject=Hi")
      << "the alert names the link as it would be handed over, without its attachment";
  EXPECT_TRUE(desktop_.recorded().empty());
  answer(alert, "BUTTON_CANCEL");

  tapRow(0);  // the script clicks the hidden "zub" link
  ASSERT_TRUE(waitFor([&] {
    alert = browser_->linkOpener().shownAlert();
    return alert != nullptr;
  }));
  EXPECT_EQ(alert->message(), kAsk);
  EXPECT_TRUE(applicationOpened_.empty()) << "no question asked before the user agrees";
  answer(alert, "LINK_OPEN_BUTTON");
  EXPECT_EQ(applicationOpened_, std::vector<std::string>{kAsk});

  // A tap on the mail address itself is the user's: it opens at once, without the attachment.
  tapRow(1);
  ASSERT_TRUE(waitFor([&] { return !desktop_.recorded().empty(); }));
  EXPECT_EQ(desktop_.recorded(), std::vector<std::string>{"mailto:a@example.org?subject=Hi"});
  EXPECT_FALSE(browser_->linkOpener().shownAlert());
  EXPECT_EQ(web().title(), "Scripted");
}

}  // namespace
