// Pages readied ahead on the real engine (WebKitGTK) under a private X server, with pages served
// on 127.0.0.1: the page readied at another size than the view asks for still shows its page;
// every later opening takes a page readied after the one before, in the one web process the engine
// keeps; a link to a place of the page ends its load, back and forward too.
#include <sys/types.h>

#include <cmath>
#include <memory>
#include <optional>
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
#include "webkit/EngineProcesses.h"

namespace ui {
namespace {

using platform::Url;

constexpr double kLimit = 30;

// A blue page, taller than the view, with a link fixed at its top to a place far down.
std::string page(const std::string& title) {
  return "<!doctype html><html><head><title>" + title +
         "</title><style>body{margin:0;background:rgb(40,120,200);font-family:'DejaVu Sans'}"
         "#jump{position:fixed;left:8px;top:10px;width:150px;height:40px;display:block;"
         "background:white}#s30{position:absolute;top:2000px}</style></head><body>"
         "<a id='jump' href='#s30'>Down to 30</a><div style='height:4000px'></div>"
         "<p id='s30'>Section 30</p></body></html>";
}

class Recorder : public WebViewDelegate {
 public:
  bool shouldStartLoad(WebView&, const Url& url, WebNavigationType type) override {
    asked.push_back({url.absoluteString(), type});
    return true;
  }
  void didStartLoad(WebView&) override { ++started; }
  void didFinishLoad(WebView&) override { ++finished; }
  void didFailLoad(WebView&, const platform::Error& error) override { failures.push_back(error); }

  std::vector<std::pair<std::string, WebNavigationType>> asked;
  int started = 0;
  int finished = 0;
  std::vector<platform::Error> failures;
};

class WebPagesAheadOnWebKitTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testsupport::useEngineDisplay());
    server_.setHandler([](const testsupport::RecordedRequest& request) {
      testsupport::ScriptedReply reply;
      reply.contentType = "text/html; charset=utf-8";
      reply.body = page(request.path == "/other" ? "Other" : "Blue");
      return reply;
    });
    ASSERT_TRUE(server_.start());
    window_->makeKeyWindow();
    host_.attachToRunLoop();
  }

  void TearDown() override {
    close();
    platform::RunLoop::main().runPending();
  }

  bool waitFor(const std::function<bool()>& condition) {
    return platform::RunLoop::main().runUntil(condition, kLimit);
  }

  WebEngine* engine() {
    auto engine = WebEngineLoader::engine(static_cast<int>(std::ceil(window_->scale())));
    return engine.ok() ? *engine : nullptr;
  }

  // Gets the engine's next page ready, as an answer with web links does.
  void warmUp() {
    warmer_->pageLikely();
    ASSERT_TRUE(waitFor([&] { return engine() != nullptr && engine()->prewarmed(); }));
  }

  // Opens `path` in a new view `height` points tall, as the browser does for each link, and
  // waits for its load and first pixels. The view has the next page readied after its own, unless
  // `readyNext` is false.
  void open(const std::string& path, double height, bool readyNext = true) {
    close();
    recorder_ = std::make_shared<Recorder>();
    web_ = std::make_shared<EngineWebView>(
        Rect(0, 64, 320, height),
        readyNext ? warmer_->engineForPages() : EngineWebView::EngineProvider());
    web_->setDelegate(recorder_);
    window_->addSubview(web_);
    web_->loadRequest(*Url::parse(server_.url(path)));
    ASSERT_TRUE(waitFor([&] { return recorder_->finished > 0 && web_->hasPainted(); }))
        << "failures: " << recorder_->failures.size();
  }

  // Leaves the page, as going back to the conversation does.
  void close() {
    if (!web_) return;
    web_->removeFromSuperview();
    web_.reset();
    platform::RunLoop::main().runPending();
  }

  // The colour at a point of the page as the window shows it, "r,g,b" rounded to tens.
  std::string colourAt(double x, double y) {
    auto picture = window_->snapshot();
    if (!picture) return "no picture";
    double scale = window_->scale();
    uint32_t argb =
        picture->pixelAt(static_cast<int>(x * scale), static_cast<int>((y + 64) * scale));
    auto tens = [](uint32_t c) {
      return std::to_string(static_cast<int>(std::lround((c & 0xFF) / 10.0)));
    };
    return tens(argb >> 16) + "," + tens(argb >> 8) + "," + tens(argb);
  }

  std::string evaluate(const std::string& script) {
    std::optional<std::optional<std::string>> result;
    web_->page()->evaluateScript(script, [&](std::optional<std::string> value) { result = value; });
    EXPECT_TRUE(waitFor([&] { return result.has_value(); })) << script;
    return result && *result ? **result : "<failed>";
  }

  testsupport::TestHttpServer server_;
  std::shared_ptr<Window> window_ = std::make_shared<Window>();
  HeadlessHost host_{window_};
  std::shared_ptr<WebEngineWarmer> warmer_ = WebEngineWarmer::create(window_);
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<EngineWebView> web_;
};

const std::string kBlue = "4,12,20";

// The page readied ahead at the engine's usual size is asked for a little smaller (the browser's
// page under its bars): it is laid out at the new size and shows the page.
TEST_F(WebPagesAheadOnWebKitTest, APageReadiedAtAnotherSizeShowsThePageItLoads) {
  warmUp();
  open("/", 454, false);
  EXPECT_FALSE(engine()->prewarmed()) << "the page readied is the one shown";
  EXPECT_TRUE(waitFor([&] { return colourAt(200, 300) == kBlue; })) << colourAt(200, 300);
  // The window shows each frame the page paints as it arrives: the foot may come in the next.
  EXPECT_TRUE(waitFor([&] { return colourAt(200, 452) == kBlue; }))
      << "down to the view's foot: " << colourAt(200, 452);
  EXPECT_EQ(evaluate("window.innerHeight"), "454");
}

// Three links opened one after the other, each in a view of its own that goes when the user
// leaves it: each takes a page readied after the one before, and all run in the one web process
// that the engine started for its first page.
TEST_F(WebPagesAheadOnWebKitTest, EveryOpeningTakesAPageReadiedInTheProcessKept) {
  warmUp();
  std::vector<pid_t> first = testsupport::engineWebProcesses();
  ASSERT_EQ(first.size(), 1u);
  for (const char* path : {"/", "/other", "/"}) {
    SCOPED_TRACE(path);
    open(path, 454);
    // Nothing of the page readied reaches the view's delegate, and the page has no way back.
    ASSERT_EQ(recorder_->asked.size(), 1u);
    EXPECT_EQ(recorder_->asked[0].first, server_.url(path));
    EXPECT_FALSE(web_->canGoBack());
    EXPECT_TRUE(waitFor([&] { return colourAt(200, 300) == kBlue; }));
    // The next page is readied while this one shows.
    ASSERT_TRUE(waitFor([&] { return engine()->prewarmed(); }));
    EXPECT_EQ(testsupport::engineWebProcesses(), first);
    close();
  }
  EXPECT_EQ(testsupport::engineWebProcesses(), first);
}

// A link to a place of the page only scrolls it, and the engine reports no load: the view still
// reports the navigation's start and finish, for the link, for back and forward between the two
// places, and for the same link again.
TEST_F(WebPagesAheadOnWebKitTest, ALinkToAPlaceOfThePageEndsItsLoad) {
  open("/", 460);
  const std::string top = server_.url("/");
  const std::string down = top + "#s30";
  auto step = [&](const std::function<void()>& act, const std::string& arrivesAt) {
    int started = recorder_->started;
    int finished = recorder_->finished;
    act();
    EXPECT_TRUE(waitFor([&] { return recorder_->finished > finished; })) << arrivesAt;
    EXPECT_EQ(recorder_->started, started + 1);
    EXPECT_EQ(recorder_->finished, finished + 1);
    EXPECT_FALSE(web_->isLoading());
    EXPECT_EQ(web_->request()->absoluteString(), arrivesAt);
  };

  step([&] { host_.tap(web_->convertPointToWindow({60, 30})); }, down);
  EXPECT_EQ(recorder_->asked.back(), std::make_pair(down, WebNavigationType::LinkClicked));
  EXPECT_GT(std::stoi(evaluate("window.scrollY")), 1000);
  EXPECT_TRUE(web_->canGoBack());
  EXPECT_FALSE(web_->canGoForward());

  step([&] { web_->goBack(); }, top);
  EXPECT_EQ(evaluate("window.scrollY"), "0");
  EXPECT_TRUE(web_->canGoForward());
  step([&] { web_->goForward(); }, down);
  EXPECT_FALSE(web_->canGoForward());

  // The same link again, from the place it leads to: the address stays as it is.
  step([&] { host_.tap(web_->convertPointToWindow({60, 30})); }, down);
  EXPECT_TRUE(recorder_->failures.empty());
}

}  // namespace
}  // namespace ui
