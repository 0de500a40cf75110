// Cost of Opus-encoding one 20 ms frame of 16 kHz mono speech-band audio at 32000 bit/s,
// complexity 10, as the speech client does for every frame. "RTF" is the real-time factor:
// encoding time divided by the 20 ms of audio the frame holds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "speech/KFOpusEncoder.h"

namespace {

std::vector<uint8_t> speechLikeAudio(size_t frames) {
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 600);
  std::vector<uint8_t> bytes(frames * 640);
  for (size_t i = 0; i < frames * 320; ++i) {
    double t = i / 16000.0;
    double value = 5000 * std::sin(2 * std::numbers::pi * 180 * t) +
                   2500 * std::sin(2 * std::numbers::pi * 720 * t) + noise(random);
    auto sample = static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
    bytes[2 * i] = static_cast<uint8_t>(sample & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>((sample >> 8) & 0xFF);
  }
  return bytes;
}

void BM_OpusEncodeFrame(benchmark::State& state) {
  auto encoder = KFOpusEncoder::create(monoSigned16BitPcm(), 0.02, 32000, 10);
  encoder->create();
  const size_t frames = 50;
  std::vector<uint8_t> audio = speechLikeAudio(frames);
  size_t frame = 0;
  for (auto _ : state) {
    std::span<const uint8_t> pcm(audio.data() + frame * 640, 640);
    auto packet = encoder->encode(pcm);
    benchmark::DoNotOptimize(packet);
    frame = (frame + 1) % frames;
  }
  // Seconds of audio encoded; as an inverted rate this is CPU seconds per second of audio.
  state.counters["RTF"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 0.02,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpusEncodeFrame);

}  // namespace
