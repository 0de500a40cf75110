// The in-app browser on the web engine (WebKitGTK), on a page served on 127.0.0.1, in a window at
// scale 2 on a display (DISPLAY, else a private Xvfb):
//   - a link to the first pixels of its page: cold, with the engine not started yet (the first
//     page the program opens; target under 250 ms); prewarmed, the first page the program opens
//     but after the engine got ready ahead (as when an answer with web links shows; run on its
//     own: --benchmark_filter=Prewarmed); and warm, a link tapped on a page shown (target under
//     50 ms);
//   - one frame of a page scrolled by a drag, drawn into the window (target under 8 ms);
//   - memory: this program before any page opened, and with a page open this program and the
//     engine's processes (resident and proportional set sizes, MiB).
// The cold figure is one measurement (a process starts the engine once): run the program a few
// times to see its spread.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchIterations.h"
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

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kLimit = 30;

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

// This process's descendants (the engine's processes, and the sandbox's processes that hold
// them), summed.
Memory childrenMemory() {
  std::map<int, std::vector<int>> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    int parent = 0;
    rest >> state >> parent;
    children[parent].push_back(std::stoi(name));
  }
  Memory sum;
  std::vector<int> pending = children[getpid()];
  while (!pending.empty()) {
    int pid = pending.back();
    pending.pop_back();
    Memory child = memoryOf(pid);
    sum.rss += child.rss;
    sum.pss += child.pss;
    for (int grandchild : children[pid]) pending.push_back(grandchild);
  }
  return sum;
}

// The browser's page on screen, the site it shows, and the display it draws on.
struct Browser {
  Browser() {
    platform::Log::setLevel(platform::LogLevel::Error);
    if (std::getenv("DISPLAY") == nullptr) {
      const auto& display = testsupport::XvfbDisplay::shared();
      if (display.ok()) setenv("DISPLAY", display.name().c_str(), 1);
    }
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
    web = std::make_shared<ui::EngineWebView>(ui::Rect(0, 64, 320, 460));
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

// Must run first: the engine starts with this page.
void BM_LinkToFirstPixelsCold(benchmark::State& state) {
  Memory before = memoryOf(getpid());
  if (ui::WebEngineLoader::wasLoaded()) {
    state.SkipWithError("the engine runs already: run the cold case on its own");
    return;
  }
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

// The first link of a session tapped a moment after an answer with web links showed: the engine
// got ready ahead (WebEngineWarmer), then the link to its first pixels is timed. Runs on its own
// (--benchmark_filter=Prewarmed), as the first page of the process. Also: how long the warm-up
// took, the longest the main loop was held by one of its steps, and the memory it costs before
// any page shows.
void BM_LinkToFirstPixelsPrewarmed(benchmark::State& state) {
  if (ui::WebEngineLoader::wasLoaded()) {
    // Another case of this run started the engine: nothing of a warm-up is left to time here.
    state.SetLabel("not measured: the engine runs already; run with --benchmark_filter=Prewarmed");
    for (auto _ : state) state.SetIterationTime(0);
    return;
  }
  Browser& b = browser();
  Memory before = memoryOf(getpid());
  auto warmer = ui::WebEngineWarmer::create(b.window);
  b.host.attachToRunLoop();
  auto warmStart = Clock::now();
  warmer->pageLikely();
  bool ready = platform::RunLoop::main().runUntil(
      [&] {
        if (warmer->state() == ui::WebEngineWarmer::State::Skipped) return true;
        if (warmer->state() != ui::WebEngineWarmer::State::Ready) return false;
        auto engine = ui::WebEngineLoader::engine(2);
        return engine.ok() && (*engine)->prewarmed();
      },
      kLimit);
  double warmUp = secondsSince(warmStart);
  if (!ready || warmer->state() != ui::WebEngineWarmer::State::Ready) {
    state.SkipWithError("the engine never got ready");
    return;
  }
  Memory own = memoryOf(getpid());
  Memory engine = childrenMemory();
  for (auto _ : state) {
    auto start = Clock::now();
    b.web->loadRequest(*platform::Url::parse(b.server.url("/a.html")));
    if (!b.waitForPixels()) state.SkipWithError("the page never painted");
    state.SetIterationTime(secondsSince(start));
  }
  state.counters["warm_up_ms"] = warmUp * 1000;
  state.counters["warm_up_longest_step_ms"] = warmer->longestStep() * 1000;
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

// The link at the top of the page shown, tapped: the two pages lead to each other.
void BM_LinkToFirstPixelsWarm(benchmark::State& state) {
  Browser& b = browser();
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
