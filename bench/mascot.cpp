// The window's cost while the conversation's mascot thinks and nothing else changes: one virtual
// second of the host's per-frame work at 60 Hz (wantsFrame, then drawWindow when the window needs
// drawing) on the main screen at scale 2. The CPU time of one iteration is the CPU time per second
// of thinking; the target is under 5% of one core (50 ms per iteration).
#include <benchmark/benchmark.h>

#include <memory>

#include "app/composition/ZubWindowScreens.h"
#include "app/conversation/ZubConversationViewController.h"
#include "app/main/ZubMainViewController.h"
#include "app/main/ZubMascotAnimations.h"
#include "app/metrics/ZubMetricsManager.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "ui/ImageContext.h"
#include "ui/PangoTextMeasurer.h"
#include "ui/Window.h"

namespace {

constexpr int kFramesPerSecond = 60;

// `forceEveryFrame`: draws all 60 frames, as a host that redraws whenever something animates.
void thinkingSecond(benchmark::State& state, bool forceEveryFrame) {
  auto clock = std::make_shared<platform::VirtualClock>();
  platform::Clock::setCurrent(clock);
  ui::TextMeasurer::setCurrent(std::make_shared<ui::PangoTextMeasurer>());
  ZubMetricsManager::setInUnitTest(true);
  auto window = std::make_shared<ui::Window>();
  auto screen = ZubMainViewController::create(ZubWindowScreens::standardServices());
  window->setRootViewController(screen);
  platform::RunLoop::main().runPending();
  ui::ImageContext context(window->bounds().size, true, window->scale());
  auto draw = [&] {
    window->drawWindow(context.cairo());
    cairo_surface_flush(cairo_get_target(context.cairo()));
  };
  draw();
  auto conversation = std::dynamic_pointer_cast<ZubConversationViewController>(
      screen->conversationViewController());
  ZubMascotAnimations::setZubThinkingAnimation(conversation->mascotView());
  draw();

  int64_t drawn = 0;
  for (auto _ : state) {
    for (int frame = 0; frame < kFramesPerSecond; ++frame) {
      clock->advance(1.0 / kFramesPerSecond);
      platform::RunLoop::main().runPending();
      if (forceEveryFrame) window->setNeedsRedraw();
      if (!window->wantsFrame()) continue;
      if (window->needsRedraw()) {
        draw();
        ++drawn;
      }
    }
  }
  state.counters["draws_per_second"] =
      benchmark::Counter(static_cast<double>(drawn) / static_cast<double>(state.iterations()));
  // CPU time per iteration is per virtual second; as a share of one core:
  state.SetLabel("cpu_time per iteration = CPU per second of thinking");

  conversation->mascotView()->stopAnimating();
  window->setRootViewController(nullptr);
  screen.reset();
  window.reset();
  platform::RunLoop::main().runPending();
  ZubMetricsManager::setInUnitTest(false);
  ui::TextMeasurer::setCurrent(nullptr);
  platform::Clock::setCurrent(nullptr);
}

void BM_MascotThinkingWindowSecond(benchmark::State& state) { thinkingSecond(state, false); }
BENCHMARK(BM_MascotThinkingWindowSecond)->Unit(benchmark::kMillisecond);

// For comparison: the same second drawn at every frame.
void BM_MascotThinkingWindowSecondEveryFrameDrawn(benchmark::State& state) {
  thinkingSecond(state, true);
}
BENCHMARK(BM_MascotThinkingWindowSecondEveryFrameDrawn)->Unit(benchmark::kMillisecond);

}  // namespace
