// Getting the web engine ready ahead of the pages, with a scripted engine and a virtual clock: the
// libraries are mapped off the main loop and never waited for; every other step runs alone on the
// window's idle queue, one per idle turn, never while a frame is due; the longest step is measured
// on the clock; the next page is readied after each page made; without a display or an engine
// nothing is done.
#include "ui/web/WebEngineWarmer.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/RunLoop.h"
#include "support/ScopedEnvironment.h"
#include "support/VirtualTimeTest.h"
#include "ui/ImageContext.h"
#include "ui/Window.h"
#include "ui/web/WebEngineLoader.h"

namespace ui {
namespace {

// An engine that readies its page in three steps, as the real one does (the toolkit's settings,
// the web context, the page), each taking `stepCost` seconds of the virtual clock.
class ScriptedEngine : public WebEngine {
 public:
  explicit ScriptedEngine(platform::VirtualClock& clock) : clock_(clock) {}

  std::string start(const WebEngineOptions&) override { return ""; }
  std::unique_ptr<WebEnginePage> createPage(WebEnginePageClient&, int, int) override {
    handOut();
    return nullptr;
  }
  // The page readied is handed out: the next starts from nothing.
  void handOut() {
    calls.push_back("page");
    ready = false;
    steps = 0;
  }
  bool prewarm() override {
    if (ready) return false;
    clock_.advance(stepCost);
    calls.push_back("prewarm " + std::to_string(++steps));
    ready = steps == 3;
    return !ready;
  }
  bool prewarmed() const override { return ready; }

  std::vector<std::string> calls;
  double stepCost = 0.004;
  int steps = 0;
  bool ready = false;

 private:
  platform::VirtualClock& clock_;
};

class WebEngineWarmerTest : public testsupport::VirtualTimeTest {
 protected:
  void SetUp() override {
    VirtualTimeTest::SetUp();
    // Nothing is due to be drawn: the window's idle queue may run.
    ImageContext context(window->bounds().size, true, 2);
    window->drawDirtyRect(context.cairo(), 2);
  }

  std::shared_ptr<WebEngineWarmer> makeWarmer() {
    WebEngineWarmer::Engine hooks;
    hooks.displayNamed = [this] { return display; };
    hooks.preload = [this](std::function<void()> done) {
      engine.calls.push_back("preload");
      mapped = std::move(done);
    };
    hooks.engine = [this](int scale) -> platform::Result<WebEngine*> {
      engine.calls.push_back("engine x" + std::to_string(scale));
      if (!failure.empty()) {
        return platform::Error(kWebEngineErrorDomain,
                               static_cast<long>(WebEngineErrorCode::NoDisplay), failure);
      }
      return static_cast<WebEngine*>(&engine);
    };
    return WebEngineWarmer::create(window, hooks);
  }

  // Runs idle steps until none is left (at most `limit`); how many ran.
  int runIdleSteps(int limit = 20) {
    int ran = 0;
    while (ran < limit && window->runIdleStep()) ++ran;
    return ran;
  }

  std::shared_ptr<Window> window = std::make_shared<Window>(Size{320, 568}, 1.5);
  ScriptedEngine engine{*clock_};
  std::function<void()> mapped;
  bool display = true;
  std::string failure;
};

TEST_F(WebEngineWarmerTest, EachStepRunsAloneOnTheIdleQueueOnceTheLibrariesAreIn) {
  auto warmer = makeWarmer();
  warmer->pageLikely();
  // The libraries are asked for at once; nothing else runs in the caller's turn, nor while they
  // are being mapped, however long the loop runs.
  EXPECT_EQ(engine.calls, std::vector<std::string>{"preload"});
  EXPECT_EQ(warmer->state(), WebEngineWarmer::State::Loading);
  platform::RunLoop::main().runFor(1);
  EXPECT_EQ(runIdleSteps(), 0);
  EXPECT_EQ(engine.calls, std::vector<std::string>{"preload"});

  ASSERT_TRUE(mapped);
  mapped();
  // Mapped: the steps are queued, and none runs before the window is idle.
  EXPECT_EQ(warmer->state(), WebEngineWarmer::State::Starting);
  platform::RunLoop::main().runFor(1);
  EXPECT_EQ(engine.calls, std::vector<std::string>{"preload"});

  // One step an idle turn: the engine starts (at the window's scale, rounded up), then readies
  // its page in its own steps.
  ASSERT_TRUE(window->runIdleStep());
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"preload", "engine x2"}));
  ASSERT_TRUE(window->runIdleStep());
  EXPECT_EQ(engine.calls.back(), "prewarm 1");
  // A frame due holds the rest back.
  window->setNeedsRedrawInRect(Rect(0, 0, 10, 10));
  EXPECT_FALSE(window->runIdleStep());
  EXPECT_EQ(engine.calls.back(), "prewarm 1");
  ImageContext context(window->bounds().size, true, 1.5);
  window->drawDirtyRect(context.cairo(), 1.5);
  EXPECT_EQ(runIdleSteps(), 2);
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"preload", "engine x2", "prewarm 1",
                                                    "prewarm 2", "prewarm 3"}));
  EXPECT_EQ(warmer->state(), WebEngineWarmer::State::Ready);
  EXPECT_EQ(runIdleSteps(), 0) << "nothing left queued";
}

TEST_F(WebEngineWarmerTest, TheLongestStepIsMeasuredOnTheClock) {
  auto warmer = makeWarmer();
  warmer->pageLikely();
  mapped();
  runIdleSteps(2);
  engine.stepCost = 0.025;
  runIdleSteps(1);
  engine.stepCost = 0.002;
  runIdleSteps();
  EXPECT_EQ(warmer->state(), WebEngineWarmer::State::Ready);
  EXPECT_DOUBLE_EQ(warmer->longestStep(), 0.025);
  // The engine's start, then its three steps.
  ASSERT_EQ(warmer->stepTimes().size(), 4u);
  EXPECT_DOUBLE_EQ(warmer->stepTimes()[0], 0);
  EXPECT_DOUBLE_EQ(warmer->stepTimes()[1], 0.004);
  EXPECT_DOUBLE_EQ(warmer->stepTimes()[2], 0.025);
  EXPECT_DOUBLE_EQ(warmer->stepTimes()[3], 0.002);
}

TEST_F(WebEngineWarmerTest, EachPageMadeHasTheNextReadiedAfterIt) {
  auto warmer = makeWarmer();
  warmer->pageLikely();
  mapped();
  runIdleSteps();
  ASSERT_TRUE(engine.prewarmed());
  WebEngineWarmer::EngineProvider pages = warmer->engineForPages();

  // A page made through the warmer's provider: the next is readied at the next idle turns, not
  // in the turn that made it.
  engine.calls.clear();
  ASSERT_TRUE(pages(2).ok());
  engine.handOut();
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"engine x2", "page"}));
  EXPECT_EQ(runIdleSteps(), 3);
  EXPECT_EQ(engine.calls,
            (std::vector<std::string>{"engine x2", "page", "prewarm 1", "prewarm 2", "prewarm 3"}));
  EXPECT_TRUE(engine.prewarmed());

  // A page likely while one is ready: nothing to do.
  engine.calls.clear();
  warmer->pageLikely();
  EXPECT_EQ(runIdleSteps(), 0);
  EXPECT_TRUE(engine.calls.empty());
}

TEST_F(WebEngineWarmerTest, APageMadeBeforeAnyWarmUpStillHasTheNextReadied) {
  auto warmer = makeWarmer();
  ASSERT_TRUE(warmer->engineForPages()(2).ok());
  EXPECT_EQ(runIdleSteps(), 3);
  EXPECT_EQ(engine.calls,
            (std::vector<std::string>{"engine x2", "prewarm 1", "prewarm 2", "prewarm 3"}));
  // The warm-up an answer asks for later has nothing left to do.
  engine.calls.clear();
  warmer->pageLikely();
  EXPECT_EQ(runIdleSteps(), 0);
  EXPECT_TRUE(engine.calls.empty());
  EXPECT_TRUE(!mapped) << "no libraries to map: the engine runs";
}

TEST_F(WebEngineWarmerTest, DoesNothingWhereNoPageCanShow) {
  struct Case {
    const char* name;
    bool display;
    std::string failure;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      // Nothing loaded at all without a display named.
      {"no display", false, "", {}},
      // The engine cannot start (the display does not answer, or no module): no page readied.
      {"no engine", true, "no display answers", {"preload", "engine x2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.calls.clear();
    mapped = nullptr;
    display = c.display;
    failure = c.failure;
    auto warmer = makeWarmer();
    warmer->pageLikely();
    if (mapped) mapped();
    runIdleSteps();
    EXPECT_EQ(engine.calls, c.calls);
    EXPECT_EQ(warmer->state(), WebEngineWarmer::State::Skipped);
    // Asked again: still nothing.
    warmer->pageLikely();
    EXPECT_EQ(runIdleSteps(), 0);
    EXPECT_EQ(engine.calls, c.calls);
  }
}

TEST_F(WebEngineWarmerTest, AWarmerGoneStopsWhereItWas) {
  auto warmer = makeWarmer();
  warmer->pageLikely();
  mapped();
  ASSERT_TRUE(window->runIdleStep());
  warmer.reset();
  EXPECT_EQ(runIdleSteps(), 0);
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"preload", "engine x2"}));
}

TEST(WebEngineLoaderDisplayTest, DisplayNamedByAnyOfTheToolkitsBackends) {
  struct Case {
    const char* display;
    const char* wayland;
    const char* backend;
    bool named;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false},   {"", "", "", false},
      {":71", nullptr, nullptr, true},      {nullptr, "wayland-0", nullptr, true},
      {nullptr, nullptr, "broadway", true}, {nullptr, nullptr, "x11", false},
  };
  for (const Case& c : cases) {
    testsupport::ScopedEnvironment environment;
    for (auto [name, value] :
         {std::pair{"DISPLAY", c.display}, std::pair{"WAYLAND_DISPLAY", c.wayland},
          std::pair{"GDK_BACKEND", c.backend}}) {
      if (value) {
        environment.set(name, value);
      } else {
        environment.unset(name);
      }
    }
    EXPECT_EQ(WebEngineLoader::displayNamed(), c.named)
        << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " "
        << (c.backend ? c.backend : "-");
  }
}

}  // namespace
}  // namespace ui
