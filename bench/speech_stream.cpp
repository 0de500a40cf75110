// Speed of the streamed speech request: the work done per captured 20 ms buffer (detector,
// encoder, copies), the time from the buffer that ends the speech to the answer with a service
// that answers at once, and the time from the capture of a buffer to its packet at the service.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "BenchIterations.h"
#include "SpeechService.h"
#include "StandinServer.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/audio/WavAudioInputQueue.h"
#include "speech/KFOpusEncoder.h"
#include "speech/KFSpeechClient.h"
#include "speech/KFSpeechToTextRequest.h"
#include "speech/KFVADHandler.h"
#include "speech/vad/VadTestModels.h"

namespace {

// Detector (the built-in model) + encoder + the client's copies, per 640-byte buffer; the
// counter "worst_us" is the slowest buffer seen.
void BM_PerBufferProcessing(benchmark::State& state) {
  KFVADHandler vad(KFVADConfig::init(), monoSigned16BitPcm());
  vad.setup();
  auto encoder = KFOpusEncoder::create(monoSigned16BitPcm(), 0.02, 32000, 10);
  encoder->create();
  vadtest::Audio audio;
  const std::vector<int16_t> samples = audio.loud(2000);
  // Whole 640-byte buffers in the samples; the loop goes round them.
  const size_t buffers = samples.size() * sizeof(int16_t) / 640;
  std::vector<uint8_t> recorded, produced;
  recorded.reserve(samples.size() * 2 + 640);
  size_t at = 0;
  double worst = 0;
  for (auto _ : state) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data()) + (at % buffers) * 640;
    ++at;
    auto t0 = std::chrono::steady_clock::now();
    vad.processSamples(bytes, 640);
    benchmark::DoNotOptimize(vad.state());
    std::vector<uint8_t> pcm(bytes, bytes + 640);
    if (recorded.size() > 30'000'000) recorded.clear();
    recorded.insert(recorded.end(), bytes, bytes + 640);
    auto packet =
        encoder->encode(std::span<const uint8_t>(recorded.data() + recorded.size() - 640, 640));
    if (packet) produced.insert(produced.end(), packet->begin(), packet->end());
    if (produced.size() > 4'000'000) produced.clear();
    double micros =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    worst = std::max(worst, micros);
    benchmark::DoNotOptimize(pcm.data());
  }
  state.counters["worst_us"] = worst;
  vad.tearDown();
  encoder->destroy();
}
BENCHMARK(BM_PerBufferProcessing)->Iterations(fixedIterations(3000));

// Hears the request's ending. Main loop only.
class Listener : public KFSpeechClientDelegate, public KFSpeechToTextRequestDelegate {
 public:
  void didReadyForRecording() override {}
  void didStartRecording() override {}
  void didReceiveBuffer(const std::vector<uint8_t>&) override { ++saved; }
  void didDetectSoundLevelChange(double) override {}
  void didStopRecording() override {}
  void didStopRecordingByEndpointer() override {}
  void didHaveError(const platform::Error&) override {
    done = true;
    failed = true;
  }
  void onNoSpeechTimeout() override {}
  void onMaxSpeechTimeout() override {}
  void didFinishWithTextResult(std::shared_ptr<KFSpeechToTextResult>) override {
    finishedAt = platform::nowSeconds();
    done = true;
  }
  size_t saved = 0;
  bool done = false;
  bool failed = false;
  double finishedAt = 0;
};

// One spoken request in real time against the stand-in (answering at once). Counters: from the
// endpointed buffer's capture to the result, and capture-to-service per packet once open.
void BM_StreamedRequest(benchmark::State& state) {
  std::unique_ptr<KFVadModel> model = vadtest::loudnessModel();
  std::vector<double> endToFinish, captureToServer;
  for (auto _ : state) {
    standin::StandinServer server;
    standin::SpeechService speech(server);
    speech.setRecordsRequests(true);
    server.start();
    vadtest::Audio audio;
    std::vector<int16_t> samples = vadtest::concat(
        {vadtest::Audio::silence(20), audio.loud(100), vadtest::Audio::silence(100)});
    auto captured = std::make_shared<std::vector<double>>();
    auto mutex = std::make_shared<std::mutex>();
    platform::AudioInputQueue::setFactory(
        [&samples, captured, mutex](
            const platform::AudioFormat& format, platform::AudioInputQueue::InputCallback callback,
            platform::AudioStatus& status) -> std::shared_ptr<platform::AudioInputQueue> {
          return platform::WavAudioInputQueue::create(
              samples, platform::WavAudioInputQueue::Pacing::Clock, format,
              [callback, captured, mutex](const uint8_t* bytes, size_t length) {
                {
                  std::lock_guard lock(*mutex);
                  captured->push_back(platform::nowSeconds());
                }
                callback(bytes, length);
              },
              status);
        });
    auto listener = std::make_shared<Listener>();
    auto request = KFSpeechToTextRequest::create("bench", server.url("/speech"));
    request->setDelegate(listener);
    auto client = KFSpeechClient::create(request, nullptr, server.url("/speech"),
                                         KFVADConfig::init(), model.get());
    client->setDelegate(listener);
    client->startListening();
    platform::RunLoop::main().runUntil([&] { return listener->done; }, 20);
    speech.waitForRequests(1, 5);
    auto received = speech.requests();
    if (listener->failed || received.empty()) {
      state.SkipWithError("the request failed");
      break;
    }
    std::vector<double> times;
    {
      std::lock_guard lock(*mutex);
      times = *captured;
    }
    // The endpointed buffer is the first one not saved.
    if (listener->saved < times.size())
      endToFinish.push_back(listener->finishedAt - times[listener->saved]);
    const auto& r = received[0];
    const double open = r.arrivalOfBodyPrefix(r.audioOffset);
    for (size_t i = 0; i < listener->saved && i < r.packets; ++i) {
      if (times[i] < open) continue;
      const double arrival = r.arrivalOfBodyPrefix(r.audioOffset + 80 * (i + 1));
      if (arrival > 0) captureToServer.push_back(arrival - times[i]);
    }
    client.reset();
    platform::RunLoop::main().runPending();
    speech.shutdown();
    server.stop();
    platform::AudioInputQueue::setFactory(nullptr);
  }
  auto ms = [](double s) { return s * 1000; };
  if (!endToFinish.empty()) {
    state.counters["endpoint_to_finish_max_ms"] =
        ms(*std::max_element(endToFinish.begin(), endToFinish.end()));
  }
  if (!captureToServer.empty()) {
    std::sort(captureToServer.begin(), captureToServer.end());
    state.counters["capture_to_server_median_ms"] = ms(captureToServer[captureToServer.size() / 2]);
    state.counters["capture_to_server_max_ms"] = ms(captureToServer.back());
  }
}
BENCHMARK(BM_StreamedRequest)
    ->Iterations(fixedIterations(3))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
