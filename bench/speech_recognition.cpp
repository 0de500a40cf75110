// Speed of speech recognition in the stand-in speech service: pocketsphinx on a recorded
// sentence, from its Opus packets (decoding included), as seconds of work per second of audio.
// The counter "s_per_audio_s" below 1 means recognition keeps up with speech as it streams.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "BenchIterations.h"
#include "OpusRecognitionFeed.h"
#include "PocketsphinxRecognizer.h"
#include "tools/StandinSpeechAudio.h"

namespace {

void BM_PocketsphinxPerSecondOfAudio(benchmark::State& state) {
  std::string error;
  auto recognizer = standin::PocketsphinxRecognizer::create(
      standin::PocketsphinxRecognizer::defaultModelDirectory(), error);
  if (!recognizer) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::vector<int16_t> samples = standintest::fixtureSamples("go-forward-ten-meters.wav");
  const std::string packets = standintest::opusPackets(samples);
  const double audioSeconds = static_cast<double>(packets.size() / 80) * 0.02;
  // The first session loads the decoder; later ones reuse it, as requests do.
  recognizer->begin().reset();
  double busy = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    standin::OpusRecognitionFeed feed(recognizer->begin(), 80);
    for (size_t at = 0; at < packets.size(); at += 80 * 5) {
      feed.append(packets.data() + at, std::min<size_t>(80 * 5, packets.size() - at));
    }
    auto heard = feed.finish();
    benchmark::DoNotOptimize(heard);
    busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["s_per_audio_s"] = busy / (audioSeconds * static_cast<double>(state.iterations()));
  state.counters["audio_s"] = audioSeconds;
}
BENCHMARK(BM_PocketsphinxPerSecondOfAudio)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(fixedIterations(5));

// Loading a decoder (acoustic model, language model, dictionary): what the first request pays.
void BM_PocketsphinxDecoderLoad(benchmark::State& state) {
  for (auto _ : state) {
    std::string error;
    auto recognizer = standin::PocketsphinxRecognizer::create(
        standin::PocketsphinxRecognizer::defaultModelDirectory(), error);
    if (!recognizer) {
      state.SkipWithError(error.c_str());
      return;
    }
    recognizer->begin().reset();
  }
}
BENCHMARK(BM_PocketsphinxDecoderLoad)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(fixedIterations(3));

}  // namespace
