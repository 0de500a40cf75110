// Getting the web engine ready ahead of the first page, with a scripted engine: the steps run
// one per turn of the main loop with time for frames between them, the libraries are looked at
// and never waited for, all happens once, and without a display or an engine nothing is done.
#include "ui/web/WebEngineWarmer.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "support/ScopedEnvironment.h"
#include "support/VirtualTimeTest.h"
#include "ui/web/WebEngineLoader.h"

namespace ui {
namespace {

// Records each call with the virtual time it came at (in milliseconds).
class ScriptedEngine : public WebEngine {
 public:
  std::string start(const WebEngineOptions&) override { return ""; }
  std::unique_ptr<WebEnginePage> createPage(WebEnginePageClient&, int, int) override {
    return nullptr;
  }
  // Two steps, as the engine's: the web context, then the page.
  bool prewarm() override {
    note("prewarm");
    return ++prewarmSteps < 2;
  }
  bool prewarmed() const override { return false; }

  void note(const std::string& what) {
    double since = platform::Clock::current()->now() - origin;
    calls.push_back(what + "@" + std::to_string(std::lround(since * 1000)));
  }

  std::vector<std::string> calls;
  double origin = 0;
  int prewarmSteps = 0;
};

class WebEngineWarmerTest : public testsupport::VirtualTimeTest {
 protected:
  std::shared_ptr<WebEngineWarmer> makeWarmer() {
    WebEngineWarmer::Engine hooks;
    hooks.displayNamed = [this] { return display; };
    hooks.preload = [this] { engine.note("preload"); };
    hooks.preloaded = [this] { return mapped; };
    hooks.engine = [this](int scale) -> platform::Result<WebEngine*> {
      engine.note("engine x" + std::to_string(scale));
      if (!failure.empty()) {
        return platform::Error(kWebEngineErrorDomain,
                               static_cast<long>(WebEngineErrorCode::NoDisplay), failure);
      }
      return static_cast<WebEngine*>(&engine);
    };
    engine.origin = platform::Clock::current()->now();
    return WebEngineWarmer::create(hooks);
  }

  ScriptedEngine engine;
  bool display = true;
  bool mapped = true;
  std::string failure;
};

TEST_F(WebEngineWarmerTest, StepsRunInTurnsOfTheirOwnWithFramesBetween) {
  mapped = false;
  auto warmer = makeWarmer();
  warmer->pageLikely(1.5);
  // The libraries are asked for at once; nothing else runs in the caller's turn.
  EXPECT_EQ(engine.calls, std::vector<std::string>{"preload@0"});
  EXPECT_EQ(warmer->state(), WebEngineWarmer::State::Loading);

  // Not mapped yet: the loop goes on and looks again later, starting nothing.
  platform::RunLoop::main().runFor(0.1);
  EXPECT_EQ(engine.calls, std::vector<std::string>{"preload@0"});
  EXPECT_EQ(warmer->state(), WebEngineWarmer::State::Loading);

  mapped = true;
  platform::RunLoop::main().runFor(1);
  EXPECT_EQ(warmer->state(), WebEngineWarmer::State::Ready);
  // Seen mapped at the next look (120 ms); the engine starts a step later, and readies its page
  // in steps after that, each in a turn of its own.
  EXPECT_EQ(engine.calls,
            (std::vector<std::string>{"preload@0", "engine x2@170", "prewarm@220", "prewarm@270"}));
}

TEST_F(WebEngineWarmerTest, HappensOnceHoweverOftenAPageBecomesLikely) {
  auto warmer = makeWarmer();
  warmer->pageLikely(2);
  warmer->pageLikely(3);
  platform::RunLoop::main().runFor(1);
  warmer->pageLikely(2);
  platform::RunLoop::main().runFor(1);
  EXPECT_EQ(engine.calls,
            (std::vector<std::string>{"preload@0", "engine x2@70", "prewarm@120", "prewarm@170"}));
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
      {"no engine", true, "no display answers", {"preload@0", "engine x1@70"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.calls.clear();
    display = c.display;
    failure = c.failure;
    auto warmer = makeWarmer();
    warmer->pageLikely(1);
    platform::RunLoop::main().runFor(1);
    EXPECT_EQ(engine.calls, c.calls);
    EXPECT_EQ(warmer->state(), WebEngineWarmer::State::Skipped);
  }
}

TEST_F(WebEngineWarmerTest, AWarmerGoneStopsWhereItWas) {
  auto warmer = makeWarmer();
  warmer->pageLikely(2);
  warmer.reset();
  platform::RunLoop::main().runFor(1);
  EXPECT_EQ(engine.calls, std::vector<std::string>{"preload@0"});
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
