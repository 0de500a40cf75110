// The web engine got ready ahead of the first page, on the real engine (WebKitGTK) under a
// private X server with pages served on 127.0.0.1: the page readied ahead is the first page
// shown and its empty page never counts as history; a page asked for before the warm-up is done
// still opens.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/RunLoop.h"
#include "support/TestHttpServer.h"
#include "ui/HeadlessHost.h"
#include "ui/Window.h"
#include "ui/web/EngineWebView.h"
#include "ui/web/WebEngineLoader.h"
#include "ui/web/WebEngineWarmer.h"
#include "webkit/EngineDisplay.h"

namespace ui {
namespace {

using platform::Url;

// A limit against an engine that never answers; passing steps take milliseconds.
constexpr double kLimit = 30;

// A page whose link, at its top, leads to the other page.
std::string page(const std::string& title, const std::string& other) {
  return "<!doctype html><html><head><title>" + title +
         "</title></head><body style='margin:0'><a href='" + other +
         "' style='display:block;height:40px'>Next</a><h1>" + title + "</h1></body></html>";
}

class Recorder : public WebViewDelegate {
 public:
  bool shouldStartLoad(WebView&, const Url& url, WebNavigationType) override {
    asked.push_back(url.absoluteString());
    return true;
  }
  void didStartLoad(WebView&) override { ++started; }
  void didFinishLoad(WebView&) override { ++finished; }
  void didFailLoad(WebView&, const platform::Error& error) override {
    failures.push_back(error.description);
  }

  std::vector<std::string> asked;
  int started = 0;
  int finished = 0;
  std::vector<std::string> failures;
};

class WebEngineWarmUpOnWebKitTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testsupport::useEngineDisplay());
    server_.setHandler([](const testsupport::RecordedRequest& request) {
      testsupport::ScriptedReply reply;
      reply.contentType = "text/html; charset=utf-8";
      reply.body =
          request.path == "/b.html" ? page("Page B", "/a.html") : page("Page A", "/b.html");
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

  // Waits for the page shown to be `title`, loaded and painted.
  void waitForPage(const std::string& title) {
    ASSERT_TRUE(waitFor([&] {
      return web_->title() == title && !web_->isLoading() && web_->hasPainted();
    })) << "failures: "
        << recorder_->failures.size();
  }

  void tapLink() { host_.tap(web_->convertPointToWindow({60, 20})); }

  int scale() const { return static_cast<int>(window_->scale()); }

  // Asks for a page once the warm-up has reached `reached`, without letting it go on first.
  void openDuringWarmUp(WebEngineWarmer::State reached) {
    auto warmer = WebEngineWarmer::create();
    warmer->pageLikely(window_->scale());
    ASSERT_TRUE(waitFor([&] { return warmer->state() == reached; }));
    web_->loadRequest(*Url::parse(server_.url("/b.html")));
    waitForPage("Page B");
    EXPECT_FALSE(web_->canGoBack());
    EXPECT_TRUE(recorder_->failures.empty());
    // The warm-up ends without a page of its own: the first page was made already.
    ASSERT_TRUE(waitFor([&] { return warmer->state() == WebEngineWarmer::State::Ready; }));
    auto engine = WebEngineLoader::engine(scale());
    ASSERT_TRUE(engine.ok());
    EXPECT_FALSE((*engine)->prewarmed());
    tapLink();
    waitForPage("Page A");
    EXPECT_TRUE(web_->canGoBack());
  }

  testsupport::TestHttpServer server_;
  std::shared_ptr<Window> window_ = std::make_shared<Window>();
  HeadlessHost host_{window_};
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<EngineWebView> web_;
};

TEST_F(WebEngineWarmUpOnWebKitTest, ThePageReadiedAheadIsTheFirstPageWithAnEmptyHistory) {
  auto warmer = WebEngineWarmer::create();
  warmer->pageLikely(window_->scale());
  ASSERT_TRUE(waitFor([&] { return warmer->state() == WebEngineWarmer::State::Ready; }));
  auto engine = WebEngineLoader::engine(scale());
  ASSERT_TRUE(engine.ok());
  ASSERT_TRUE(waitFor([&] { return (*engine)->prewarmed(); }));

  web_->loadRequest(*Url::parse(server_.url("/a.html")));
  waitForPage("Page A");
  EXPECT_FALSE((*engine)->prewarmed()) << "handed out";
  // Nothing of the warm-up reaches the delegate, and its empty page is no way back.
  EXPECT_EQ(recorder_->asked, std::vector<std::string>{server_.url("/a.html")});
  EXPECT_EQ(recorder_->started, 1);
  EXPECT_TRUE(recorder_->failures.empty());
  EXPECT_FALSE(web_->canGoBack());

  tapLink();
  waitForPage("Page B");
  EXPECT_TRUE(web_->canGoBack());
  web_->goBack();
  waitForPage("Page A");
  EXPECT_FALSE(web_->canGoBack());
  EXPECT_TRUE(web_->canGoForward());
  // Back once more leads nowhere.
  web_->goBack();
  platform::RunLoop::main().runPending();
  EXPECT_EQ(web_->request()->absoluteString(), server_.url("/a.html"));
  EXPECT_TRUE(recorder_->failures.empty());
}

// A link tapped at any moment of the warm-up opens its page: before the engine started, and
// after it readied its page but before that page loaded (a page of its own then).
TEST_F(WebEngineWarmUpOnWebKitTest, APageAskedForBeforeTheEngineStartedStillOpens) {
  openDuringWarmUp(WebEngineWarmer::State::Loading);
}

TEST_F(WebEngineWarmUpOnWebKitTest, APageAskedForBeforeThePageReadiedLoadedStillOpens) {
  openDuringWarmUp(WebEngineWarmer::State::Ready);
}

}  // namespace
}  // namespace ui
