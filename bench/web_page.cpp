// The in-app browser on the web engine (WebKitGTK), on a page served on 127.0.0.1, in a window at
// scale 2 on a display (DISPLAY, else a private Xvfb):
//   - a link to the first pixels of its page: cold, with the engine not started yet (the first
//     page the program opens); prewarmed, the first page the program opens but after the engine
//     got ready ahead (as when an answer with web links shows; target under 150 ms), with the
//     warm-up's longest step on the main loop (target under 16 ms); a second opening, a link
//     opened after the user went back from the page of another (target under 150 ms), with the
//     memory of this program and the engine's processes with a page open and after several
//     openings; and warm, a link tapped on a page shown (target under 50 ms);
//   - one frame of a page scrolled by a drag, drawn into the window (target under 8 ms);
//   - memory: this program before any page opened, and with a page open this program and the
//     engine's processes (resident and proportional set sizes, MiB).
// The cases that time the first pages of a process run in a process of their own (this program
// again, with only that case), whose figures are reported here: one run of the program gives
// every figure. The cold and prewarmed figures are one measurement each: run the program a few
// times to see their spread.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchIterations.h"
#include "BenchOwnProcess.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "support/TestHttpServer.h"
#include "support/XvfbDisplay.h"
#include "ui/HeadlessHost.h"
#include "ui/ImageContext.h"
#include "ui/Window.h"
#include "ui/web/EngineWebView.h"
#include "ui/web/WebEngineLoader.h"
#include "ui/web/WebEngineWarmer.h"
#include "webkit/EngineProcesses.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kLimit = 30;
// The browser's page under the main screen's bars, in points.
const ui::Rect kPageFrame(0, 64, 320, 454);

// A page of text long enough to scroll, with a link to `other` at its top.
std::string page(const std::string& title, const std::string& other) {
  std::string html = "<!doctype html><html><head><title>" + title +
                     "</title><style>body{font-family:'DejaVu Sans';margin:8px}"
                     "a{display:block;height:40px}</style></head><body><a href='" +
                     other + "'>Next page</a><h1>" + title + "</h1>";
  for (int i = 0; i < 60; ++i) {
    html += "<p>Paragraph " + std::to_string(i) +
            ": the lighthouse at the end of the harbour wall is twenty-six metres tall, and its "
            "light is seen thirty kilometres out to sea.</p>";
  }
  return html + "</body></html>";
}

// The resident and proportional set sizes of a process, in MiB.
struct Memory {
  double rss = 0;
  double pss = 0;
};

Memory memoryOf(int pid) {
  Memory memory;
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    std::istringstream fields(line);
    std::string name;
    double kilobytes = 0;
    fields >> name >> kilobytes;
    if (name == "Rss:") memory.rss = kilobytes / 1024;
    if (name == "Pss:") memory.pss = kilobytes / 1024;
  }
  return memory;
}

// This process's descendants, summed.
Memory childrenMemory() {
  Memory sum;
  for (const testsupport::Descendant& process : testsupport::descendantProcesses()) {
    Memory child = memoryOf(process.pid);
    sum.rss += child.rss;
    sum.pss += child.pss;
  }
  return sum;
}

// The engine's web processes among this process's descendants.
size_t webProcessCount() { return testsupport::engineWebProcesses().size(); }

// The browser's page on screen, the site it shows, and the display it draws on.
struct Browser {
  Browser() {
    platform::Log::setLevel(platform::LogLevel::Error);
    ensureDisplay();
    ui::WebEngineLoader::prepareProcess();
    server.setHandler([](const testsupport::RecordedRequest& request) {
      testsupport::ScriptedReply reply;
      reply.contentType = "text/html; charset=utf-8";
      bool b = request.path == "/b.html";
      reply.body = b ? page("Page B", "/a.html") : page("Page A", "/b.html");
      return reply;
    });
    server.start();
    window->makeKeyWindow();
    web = std::make_shared<ui::EngineWebView>(kPageFrame);
    window->addSubview(web);
  }

  // Runs the main loop until the page shown has painted after its load, or the limit.
  bool waitForPixels() {
    return platform::RunLoop::main().runUntil(
        [this] { return web->hasPainted() && !web->isLoading(); }, kLimit);
  }

  testsupport::TestHttpServer server;
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
  ui::HeadlessHost host{window};
  std::shared_ptr<ui::EngineWebView> web;
};

Browser& browser() {
  static Browser* shared = new Browser();
  return *shared;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The first page of a process: the engine starts with this page.
void BM_LinkToFirstPixelsCold(benchmark::State& state) {
  if (!inOwnProcess()) return reportFromOwnProcess(state, "BM_LinkToFirstPixelsCold");
  Memory before = memoryOf(getpid());
  Browser& b = browser();
  for (auto _ : state) {
    auto start = Clock::now();
    b.web->loadRequest(*platform::Url::parse(b.server.url("/a.html")));
    if (!b.waitForPixels()) state.SkipWithError("the page never painted");
    state.SetIterationTime(secondsSince(start));
  }
  state.counters["zub_before_page_rss_MiB"] = before.rss;
  state.counters["zub_before_page_pss_MiB"] = before.pss;
}
BENCHMARK(BM_LinkToFirstPixelsCold)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Gets the engine ready ahead on the window's idle queue, as an answer with web links does, and
// waits until its page is ready; false when it never got ready.
bool warmUp(Browser& b, ui::WebEngineWarmer& warmer) {
  b.host.attachToRunLoop();
  warmer.pageLikely();
  return platform::RunLoop::main().runUntil(
             [&] {
               if (warmer.state() == ui::WebEngineWarmer::State::Skipped) return true;
               if (warmer.state() != ui::WebEngineWarmer::State::Ready) return false;
               auto engine = ui::WebEngineLoader::engine(2);
               return engine.ok() && (*engine)->prewarmed();
             },
             kLimit) &&
         warmer.state() == ui::WebEngineWarmer::State::Ready;
}

// The first link of a session tapped a moment after an answer with web links showed: the engine
// got ready ahead (WebEngineWarmer), then the link to its first pixels is timed. Also: how long
// the warm-up took, the longest the main loop was held by one of its steps, and the memory it
// costs before any page shows.
void BM_LinkToFirstPixelsPrewarmed(benchmark::State& state) {
  if (!inOwnProcess()) return reportFromOwnProcess(state, "BM_LinkToFirstPixelsPrewarmed");
  Browser& b = browser();
  Memory before = memoryOf(getpid());
  auto warmer = ui::WebEngineWarmer::create(b.window);
  auto warmStart = Clock::now();
  if (!warmUp(b, *warmer)) {
    state.SkipWithError("the engine never got ready");
    return;
  }
  double warmUpTime = secondsSince(warmStart);
  Memory own = memoryOf(getpid());
  Memory engine = childrenMemory();
  for (auto _ : state) {
    auto start = Clock::now();
    b.web->loadRequest(*platform::Url::parse(b.server.url("/a.html")));
    if (!b.waitForPixels()) state.SkipWithError("the page never painted");
    state.SetIterationTime(secondsSince(start));
  }
  state.counters["warm_up_ms"] = warmUpTime * 1000;
  state.counters["warm_up_longest_step_ms"] = warmer->longestStep() * 1000;
  // Each step: the display, the toolkit, the sandbox's question, the toolkit's settings (its
  // theme), the web context, the page, its empty page's load.
  for (size_t i = 0; i < warmer->stepTimes().size(); ++i) {
    state.counters["warm_up_step_" + std::to_string(i + 1) + "_ms"] = warmer->stepTimes()[i] * 1000;
  }
  state.counters["zub_before_page_rss_MiB"] = before.rss;
  state.counters["zub_warmed_rss_MiB"] = own.rss;
  state.counters["zub_warmed_pss_MiB"] = own.pss;
  state.counters["engine_processes_warmed_rss_MiB"] = engine.rss;
  state.counters["engine_processes_warmed_pss_MiB"] = engine.pss;
}
BENCHMARK(BM_LinkToFirstPixelsPrewarmed)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A link opened after the user went back from the page of another: each opening is a new view
// (as the browser makes one for each link) made through the warmer, which readies the next page
// while the page shows; the user reads for as long as that takes, goes back, and taps the next
// link, which is timed to its first pixels. The first opening (after the warm-up) is not timed.
// Also: the memory of this program and of the engine's processes with the first page open, and
// with a page open after all the openings; the engine's web processes then; and the longest step
// any readying held the main loop.
void BM_LinkToFirstPixelsSecondOpening(benchmark::State& state) {
  if (!inOwnProcess()) return reportFromOwnProcess(state, "BM_LinkToFirstPixelsSecondOpening");
  Browser& b = browser();
  auto warmer = ui::WebEngineWarmer::create(b.window);
  if (!warmUp(b, *warmer)) {
    state.SkipWithError("the engine never got ready");
    return;
  }
  const size_t warmUpSteps = warmer->stepTimes().size();
  auto engineReady = [] {
    auto engine = ui::WebEngineLoader::engine(2);
    return engine.ok() && (*engine)->prewarmed();
  };
  std::shared_ptr<ui::EngineWebView> shown;
  int openings = 0;
  // Opens the next link in a new view; its time to the first pixels, or < 0.
  auto open = [&] {
    if (shown) shown->removeFromSuperview();
    shown.reset();
    platform::RunLoop::main().runPending();
    shown = std::make_shared<ui::EngineWebView>(kPageFrame, warmer->engineForPages());
    b.window->addSubview(shown);
    auto start = Clock::now();
    shown->loadRequest(
        *platform::Url::parse(b.server.url(openings++ % 2 == 0 ? "/a.html" : "/b.html")));
    bool painted = platform::RunLoop::main().runUntil(
        [&] { return shown->hasPainted() && !shown->isLoading(); }, kLimit);
    return painted ? secondsSince(start) : -1;
  };
  if (open() < 0) {
    state.SkipWithError("the first page never painted");
    return;
  }
  Memory firstOwn = memoryOf(getpid());
  Memory firstEngine = childrenMemory();
  for (auto _ : state) {
    // The user reads the page while the next one is readied.
    if (!platform::RunLoop::main().runUntil(engineReady, kLimit)) {
      state.SkipWithError("the next page was never readied");
      break;
    }
    double took = open();
    if (took < 0) {
      state.SkipWithError("a page never painted");
      break;
    }
    state.SetIterationTime(took);
  }
  platform::RunLoop::main().runUntil(engineReady, kLimit);
  Memory own = memoryOf(getpid());
  Memory engine = childrenMemory();
  state.counters["openings"] = openings;
  state.counters["zub_first_page_rss_MiB"] = firstOwn.rss;
  state.counters["zub_first_page_pss_MiB"] = firstOwn.pss;
  state.counters["engine_processes_first_page_rss_MiB"] = firstEngine.rss;
  state.counters["engine_processes_first_page_pss_MiB"] = firstEngine.pss;
  state.counters["zub_after_openings_rss_MiB"] = own.rss;
  state.counters["zub_after_openings_pss_MiB"] = own.pss;
  state.counters["engine_processes_after_openings_rss_MiB"] = engine.rss;
  state.counters["engine_processes_after_openings_pss_MiB"] = engine.pss;
  state.counters["engine_web_processes"] = static_cast<double>(webProcessCount());
  // The steps that readied the pages after the first (the warm-up's own come before them).
  double longest = 0;
  for (size_t i = warmUpSteps; i < warmer->stepTimes().size(); ++i) {
    longest = std::max(longest, warmer->stepTimes()[i]);
  }
  state.counters["next_page_longest_step_ms"] = longest * 1000;
}
BENCHMARK(BM_LinkToFirstPixelsSecondOpening)
    ->Iterations(fixedIterations(5))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The link at the top of the page shown, tapped: the two pages lead to each other.
void BM_LinkToFirstPixelsWarm(benchmark::State& state) {
  Browser& b = browser();
  if (!b.web->request()) {
    b.web->loadRequest(*platform::Url::parse(b.server.url("/a.html")));
    if (!b.waitForPixels()) {
      state.SkipWithError("the first page never painted");
      return;
    }
  }
  for (auto _ : state) {
    auto start = Clock::now();
    b.host.tap(b.web->convertPointToWindow({60, 28}));
    if (!platform::RunLoop::main().runUntil([&] { return b.web->isLoading(); }, kLimit) ||
        !b.waitForPixels()) {
      state.SkipWithError("the page never painted");
    }
    state.SetIterationTime(secondsSince(start));
  }
  Memory own = memoryOf(getpid());
  Memory engine = childrenMemory();
  state.counters["zub_with_page_rss_MiB"] = own.rss;
  state.counters["zub_with_page_pss_MiB"] = own.pss;
  state.counters["engine_processes_rss_MiB"] = engine.rss;
  state.counters["engine_processes_pss_MiB"] = engine.pss;
}
BENCHMARK(BM_LinkToFirstPixelsWarm)
    ->Iterations(fixedIterations(20))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One frame of a page being dragged: the engine repaints, and the changed part of the window is
// drawn at scale 2 onto the last frame (as the window host does). Only the drawing is timed.
void BM_ScrolledPageFrameAtScale2(benchmark::State& state) {
  Browser& b = browser();
  ui::ImageContext frame(b.window->bounds().size, true, 2);
  cairo_t* cr = frame.cairo();
  cairo_save(cr);
  b.window->drawWindow(cr);
  cairo_restore(cr);
  int steps = 0;
  for (auto _ : state) {
    // Down 60 steps, up 40: the page drifts down, and never runs into its top even when the
    // engine merges some steps into one.
    double direction = steps % 100 < 60 ? 1 : -1;
    ++steps;
    b.web->handleScrollWheel({160, 200}, 0, 12 * direction);
    if (!platform::RunLoop::main().runUntil([&] { return b.window->needsRedraw(); }, kLimit)) {
      state.SkipWithError(("no damage after a scroll, step " + std::to_string(steps)).c_str());
      break;
    }
    auto start = Clock::now();
    cairo_save(cr);
    ui::Rect drawn = b.window->drawDirtyRect(cr, 2);
    cairo_restore(cr);
    state.SetIterationTime(secondsSince(start));
    benchmark::DoNotOptimize(drawn);
  }
}
BENCHMARK(BM_ScrolledPageFrameAtScale2)
    ->Iterations(fixedIterations(200))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
