// Pages on the real engine under a private X server, with pages served on 127.0.0.1, that try to
// hold the window: a web process that stops answering, dialogs far larger than a window, a page
// that shows one dialog after another. The window goes on drawing and its buttons stay reachable.
#include <signal.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/RunLoop.h"
#include "support/TestHttpServer.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/HeadlessHost.h"
#include "ui/TextField.h"
#include "ui/Window.h"
#include "ui/web/EngineWebView.h"
#include "ui/web/WebViewDelegate.h"
#include "webkit/EngineDisplay.h"
#include "webkit/EngineProcesses.h"

namespace ui {
namespace {

using platform::Url;

// A limit against an engine that never answers; passing steps take milliseconds.
constexpr double kLimit = 30;

// A page of one colour, whose buttons sit in rows of 50 points from the top.
const char* const kPage = R"html(<!doctype html>
<html><head><title>Dialogs</title><style>body{margin:0;background:rgb(30,160,60)}
button{display:block;height:50px;width:300px}</style></head><body>
<button onclick="alert('W'.repeat(4e6))">Huge alert</button>
<button onclick="alert('line\n'.repeat(200000))">Many lines</button>
<button onclick="document.title = 'answer ' + prompt('Name?', 'P'.repeat(4e6)).length">Huge prompt</button>
<button onclick="window.shown = 0; for (;;) { alert('again ' + (++window.shown)); if (window.shown > 50) break; } document.title = 'shown ' + window.shown">Endless alerts</button>
<button onclick="document.title = 'confirmed ' + confirm('Sure?') + ' ' + confirm('Really?') + ' ' + confirm('Really sure?')">Confirms</button>
</body></html>)html";

class Recorder : public WebViewDelegate {
 public:
  void didStartLoad(WebView&) override { ++started; }
  void didFinishLoad(WebView&) override { ++finished; }
  void didFailLoad(WebView&, const platform::Error& error) override { failures.push_back(error); }

  int started = 0;
  int finished = 0;
  std::vector<platform::Error> failures;
};

// Stops processes (SIGSTOP) for as long as it lives.
class StoppedProcesses {
 public:
  explicit StoppedProcesses(std::vector<pid_t> processes) : processes_(std::move(processes)) {
    for (pid_t pid : processes_) kill(pid, SIGSTOP);
  }
  ~StoppedProcesses() {
    for (pid_t pid : processes_) kill(pid, SIGCONT);
  }
  StoppedProcesses(const StoppedProcesses&) = delete;
  StoppedProcesses& operator=(const StoppedProcesses&) = delete;

 private:
  std::vector<pid_t> processes_;
};

class PagesHoldNothingOnWebKitTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testsupport::useEngineDisplay());
    server_.setHandler([](const testsupport::RecordedRequest& request) {
      testsupport::ScriptedReply reply;
      reply.contentType = "text/html; charset=utf-8";
      reply.body = request.path == "/" ? kPage : "<html><body>elsewhere</body></html>";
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

  void load(const std::string& path) {
    int finished = recorder_->finished;
    web_->loadRequest(*Url::parse(server_.url(path)));
    ASSERT_TRUE(waitFor([&] { return recorder_->finished > finished; }));
    ASSERT_TRUE(waitFor([&] { return web_->hasPainted(); }));
  }

  // Whether the window shows the page's green at the point (x, y) of the page.
  bool showsPageAt(double x, double y) {
    auto picture = window_->snapshot();
    if (!picture) return false;
    Point at = web_->convertPointToWindow({x, y});
    double scale = window_->scale();
    uint32_t argb =
        picture->pixelAt(static_cast<int>(at.x * scale), static_cast<int>(at.y * scale));
    int red = (argb >> 16) & 0xFF, green = (argb >> 8) & 0xFF, blue = argb & 0xFF;
    return std::abs(red - 30) < 8 && std::abs(green - 160) < 8 && std::abs(blue - 60) < 8;
  }

  std::shared_ptr<AlertView> waitForAlert() {
    std::shared_ptr<AlertView> alert;
    EXPECT_TRUE(waitFor([&] {
      alert = std::dynamic_pointer_cast<AlertView>(web_->shownPopup());
      return alert != nullptr;
    }));
    return alert;
  }

  // A tap on the page's row `row` (0 at the top).
  void tapRow(int row) { host_.tap(web_->convertPointToWindow({150, 25.0 + 50 * row})); }

  void tap(const std::shared_ptr<Button>& button) {
    host_.tap(button->convertPointToWindow(
        {button->bounds().width() / 2, button->bounds().height() / 2}));
  }

  bool waitForTitle(const std::string& title) {
    return waitFor([&] { return web_->title() == title; });
  }

  testsupport::TestHttpServer server_;
  std::shared_ptr<Window> window_ = std::make_shared<Window>();
  HeadlessHost host_{window_};
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<EngineWebView> web_;
};

// A web process that stops answering (stopped here) holds neither the window's drawing nor its
// run loop: the window draws the last frame the page painted, also after the view changed its
// size, and goes on with its other work.
TEST_F(PagesHoldNothingOnWebKitTest, AStoppedWebProcessLeavesTheLastFrameDrawn) {
  load("/");
  ASSERT_TRUE(waitFor([&] { return showsPageAt(310, 400); }));
  std::vector<pid_t> processes = testsupport::engineWebProcesses();
  ASSERT_FALSE(processes.empty());
  StoppedProcesses stopped(processes);

  for (Rect frame : {Rect(0, 64, 300, 400), Rect(0, 64, 320, 440), Rect(0, 64, 320, 460)}) {
    web_->setFrame(frame);
    bool ran = false;
    platform::RunLoop::main().post([&] { ran = true; });
    ASSERT_TRUE(waitFor([&] { return ran; }));
    EXPECT_TRUE(showsPageAt(150, 300))
        << "the last frame, at " << frame.width() << " x " << frame.height();
  }
  // A load asked of the stopped process neither waits nor stops the window's drawing.
  web_->loadRequest(*Url::parse(server_.url("/elsewhere")));
  EXPECT_TRUE(showsPageAt(150, 300));
  web_->stopLoading();
  EXPECT_TRUE(showsPageAt(150, 300));
}

// Dialogs far larger than a window (a message of 4e6 characters, one of 200,000 lines, a prompt
// whose default text is 4e6 characters) show their beginning, inside the window with their
// buttons, and their buttons answer the page.
TEST_F(PagesHoldNothingOnWebKitTest, AHugeDialogShowsItsBeginningWithItsButtons) {
  load("/");
  struct Case {
    const char* name;
    int row;
    std::string title;  // the page's title once answered
  } cases[] = {
      {"huge alert", 0, "Dialogs"},
      {"many lines", 1, "Dialogs"},
      {"huge prompt", 2, "answer " + std::to_string(AlertView::kMaxMessageCharacters + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.tap(web_->convertPointToWindow({150, 300}));  // the user turns to the page
    tapRow(c.row);
    auto alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_LE(alert->message().size(), AlertView::kMaxMessageCharacters * 4);
    if (!alert->textFieldAtIndex(0)) {
      EXPECT_EQ(alert->message().substr(alert->message().size() - 3), "\u2026");
    }
    for (const auto& button : alert->buttons()) {
      Rect shown = button->convertRectToView(button->bounds(), nullptr);
      EXPECT_TRUE(window_->bounds().contains(shown.origin)) << button->currentTitle();
      EXPECT_LE(shown.maxY(), window_->bounds().height()) << button->currentTitle();
    }
    if (auto field = alert->textFieldAtIndex(0)) {
      EXPECT_LE(field->text().size(), AlertView::kMaxMessageCharacters * 4);
    }
    tap(alert->buttons()[alert->firstOtherButtonIndex()]);
    ASSERT_TRUE(waitFor([&] { return web_->shownPopup() == nullptr; }));
    EXPECT_TRUE(waitForTitle(c.title));
  }
}

// A page that shows alert after alert: the second offers to stop the page's dialogs, and once
// stopped the page runs to its end without another dialog showing.
TEST_F(PagesHoldNothingOnWebKitTest, APageThatShowsAlertAfterAlertCanBeStopped) {
  load("/");
  tapRow(3);
  auto first = waitForAlert();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->message(), "again 1");
  ASSERT_EQ(first->numberOfButtons(), 1);
  tap(first->buttons()[0]);
  std::shared_ptr<AlertView> second;
  ASSERT_TRUE(waitFor([&] {
    second = std::dynamic_pointer_cast<AlertView>(web_->shownPopup());
    return second != nullptr && second != first;
  }));
  EXPECT_EQ(second->message(), "again 2");
  ASSERT_EQ(second->numberOfButtons(), 2);
  tap(second->buttons()[1]);  // stop the page's dialogs
  EXPECT_TRUE(waitForTitle("shown 51"));
  EXPECT_EQ(web_->shownPopup(), nullptr);

  // Confirmations get their default answer (refused) too, until the user loads a page again.
  tapRow(4);
  EXPECT_TRUE(waitForTitle("confirmed false false false"));
  EXPECT_EQ(web_->shownPopup(), nullptr);
  load("/");
  tapRow(4);
  auto asked = waitForAlert();
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->message(), "Sure?");
  tap(asked->buttons()[asked->firstOtherButtonIndex()]);
  ASSERT_TRUE(waitFor([&] {
    auto next = std::dynamic_pointer_cast<AlertView>(web_->shownPopup());
    return next && next->message() == "Really?";
  }));
  auto next = std::dynamic_pointer_cast<AlertView>(web_->shownPopup());
  ASSERT_EQ(next->numberOfButtons(), 3) << "cancel, OK, and stop";
  tap(next->buttons()[2]);
  EXPECT_TRUE(waitForTitle("confirmed true false false"));
}

}  // namespace
}  // namespace ui
