// The main screen: a full redraw of the window at scale 2, and a spoken question from the record
// button's tap to its first audio bytes reaching the stand-in speech service.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "BenchIterations.h"
#include "SpeechService.h"
#include "StandinServer.h"
#include "app/composition/ZubWindowScreens.h"
#include "app/main/ZubMainViewController.h"
#include "app/metrics/ZubMetricsManager.h"
#include "app/service/ZubClient.h"
#include "app/service/ZubVordaClient.h"
#include "platform/GlobalQueue.h"
#include "platform/RunLoop.h"
#include "platform/audio/AudioInputQueue.h"
#include "platform/audio/WavAudioInputQueue.h"
#include "speech/vad/VadTestModels.h"
#include "ui/ImageContext.h"
#include "ui/PangoTextMeasurer.h"
#include "ui/ViewAnimator.h"
#include "ui/Window.h"

namespace {

// The main screen as the window's root, with services that reach no application delegate.
std::shared_ptr<ui::Window> mainScreenWindow(ZubMainViewController::Services services,
                                             std::shared_ptr<ZubMainViewController>& screen) {
  // Hands the controller back through the screen parameter, so that the caller can drive it
  // directly. The caller then holds references to both window and controller and has to release
  // both to tear the screen down.
  auto window = std::make_shared<ui::Window>();
  screen = ZubMainViewController::create(std::move(services));
  window->setRootViewController(screen);
  // Runs the work that installing the controller has queued, so it does not fall into the caller's
  // measurement.
  platform::RunLoop::main().runPending();
  return window;
}

void BM_MainScreenFullRedrawAtScale2(benchmark::State& state) {
  ui::TextMeasurer::setCurrent(std::make_shared<ui::PangoTextMeasurer>());
  ZubMetricsManager::setInUnitTest(true);
  std::shared_ptr<ZubMainViewController> screen;
  auto window = mainScreenWindow(ZubWindowScreens::standardServices(), screen);
  ui::ImageContext context(window->bounds().size, true, 2);
  for (auto _ : state) {
    // Marks the window again on each pass, since a redraw is wanted every time although nothing on
    // the screen has changed.
    window->setNeedsRedraw();
    window->drawWindow(context.cairo());
    // Cairo may hold drawing back; the flush makes it finish inside the timed iteration.
    cairo_surface_flush(cairo_get_target(context.cairo()));
  }
  // The screen goes while the unit-test setting still holds, and the run loop then handles what
  // its release has queued.
  screen.reset();
  window.reset();
  platform::RunLoop::main().runPending();
  ZubMetricsManager::setInUnitTest(false);
}
BENCHMARK(BM_MainScreenFullRedrawAtScale2)->Unit(benchmark::kMillisecond);

// A tap on the record button to the first audio bytes at the stand-in service, in real time with
// a recorded question read at its own pace in place of the microphone.
void BM_RecordTapToFirstAudioAtService(benchmark::State& state) {
  // This setting and the URL override, animation and audio factory below are shared by the whole
  // process, so the end of the function puts them back, also after a failed iteration breaks out
  // of the loop.
  ZubMetricsManager::setInUnitTest(true);
  ZubVordaClient::setServiceURLOverride("http://127.0.0.1:9/app-service/");
  ui::ViewAnimator::shared().setInterpolates(false);
  vadtest::Audio audio;
  const std::vector<int16_t> samples =
      vadtest::concat({vadtest::Audio::silence(20), audio.loud(100), vadtest::Audio::silence(100)});
  // The factory holds samples by reference, so it must be removed before this function returns and
  // the vector is destroyed.
  platform::AudioInputQueue::setFactory(
      [&samples](const platform::AudioFormat& format,
                 platform::AudioInputQueue::InputCallback callback,
                 platform::AudioStatus& status) -> std::shared_ptr<platform::AudioInputQueue> {
        return platform::WavAudioInputQueue::create(samples,
                                                    platform::WavAudioInputQueue::Pacing::Clock,
                                                    format, std::move(callback), status);
      });
  std::vector<double> latencies;
  auto client = ZubClient::create();
  for (auto _ : state) {
    // A new server and service for each iteration keep earlier questions out of the recorded
    // requests, so received[0] belongs to this tap.
    standin::StandinServer server;
    standin::SpeechService speech(server);
    speech.setRecordsRequests(true);
    server.start();
    ZubMainViewController::Services services = ZubWindowScreens::standardServices();
    services.client = [client] { return client; };
    // The server is captured by reference and asked for its URL only when the screen needs it; the
    // screen must therefore be released before the server goes out of scope.
    services.speechURL = [&server] { return platform::Url::parse(server.url("/speech")).value(); };
    std::shared_ptr<ZubMainViewController> screen;
    auto window = mainScreenWindow(services, screen);
    const double tapped = standin::StandinServer::now();
    screen->recordAction();
    // Some audio is streamed, then the button stops the question and its answer arrives.
    platform::RunLoop::main().runUntil([&] { return standin::StandinServer::now() - tapped > 0.4; },
                                       5);
    screen->realRecordAction();
    // Waits up to 10 seconds for the speech state to return to 0 before the requests are read.
    platform::RunLoop::main().runUntil([&] { return screen->speechState() == 0; }, 10);
    speech.waitForRequests(1, 5);
    auto received = speech.requests();
    // Finds when the body had arrived up to and including its first audio byte. With an
    // audioOffset of 300, that is the arrival of the first 301 bytes. A missing or incomplete
    // request gives -1, which ends the benchmark with an error.
    double first = received.empty() || !received[0].complete
                       ? -1
                       : received[0].arrivalOfBodyPrefix(received[0].audioOffset + 1);
    if (first <= 0) {
      state.SkipWithError("no audio reached the service");
      break;
    }
    latencies.push_back(first - tapped);
    // Order matters: the screen and window go first, then background work finishes, then the main
    // loop runs what that work posted, and only then do the service and server stop.
    screen.reset();
    window.reset();
    platform::GlobalQueue::shared()->waitUntilIdle();
    platform::RunLoop::main().runPending();
    speech.shutdown();
    server.stop();
  }
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    // Latencies are in seconds, reported in milliseconds. Of five sorted values, index 2 is the
    // middle one; of an even number, this takes the upper of the two middle values.
    state.counters["tap_to_audio_median_ms"] = latencies[latencies.size() / 2] * 1000;
    state.counters["tap_to_audio_max_ms"] = latencies.back() * 1000;
  }
  client.reset();
  platform::AudioInputQueue::setFactory(nullptr);
  ui::ViewAnimator::shared().setInterpolates(true);
  ZubVordaClient::setServiceURLOverride("");
  ZubMetricsManager::setInUnitTest(false);
}
// Read the two counters for the latency: an iteration's own time also holds the 0.4 seconds of
// streaming, the wait for the answer and the teardown. Real time is used because the thread mostly
// waits, which CPU time would not show.
BENCHMARK(BM_RecordTapToFirstAudioAtService)
    ->Iterations(fixedIterations(5))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
