// Speed of speech recognition in the stand-in speech service: pocketsphinx on a recorded
// sentence, from its Opus packets (decoding included), as seconds of work per second of audio.
// The counter "s_per_audio_s" below 1 means recognition keeps up with speech as it streams.
// Also the service's cost of a long body that arrives in small pieces.
#include <httplib.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "BenchIterations.h"
#include "FixedRecognizer.h"
#include "OpusRecognitionFeed.h"
#include "PocketsphinxRecognizer.h"
#include "SpeechService.h"
#include "StandinServer.h"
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

constexpr size_t kPiece = 256;

// A request whose parts before the audio fill most of the body the service takes, streamed in
// 256-byte pieces: the time per request shows whether each piece costs the same or more as the
// body grows.
void BM_StandinLongBodyInSmallPieces(benchmark::State& state) {
  standin::StandinServer server;
  standin::SpeechService speech(server, std::make_shared<standin::FixedRecognizer>());
  if (!server.start(0)) {
    state.SkipWithError("the stand-in cannot listen");
    return;
  }
  const std::string boundary = "bench-boundary";
  const std::string delimiter = "--" + boundary + "\r\n";
  std::string body =
      delimiter + "Content-Disposition: form-data; name=\"context\"\r\n" +
      "Content-Type: application/json\r\n\r\n{\"padding\":\"" +
      std::string(standin::SpeechService::kMaxBodyBytes * 3 / 4, 'p') + "\"}\r\n" + delimiter +
      "Content-Disposition: form-data; name=\"parameters\"\r\n" +
      "Content-Type: application/json\r\n\r\n" + R"({"serviceParams":{"requestId":"bench"}})" +
      "\r\n" + delimiter + "Content-Disposition: form-data; name=\"audio\"\r\nContent-Type: " +
      standin::SpeechService::kAudioContentType + "\r\n\r\n" +
      standintest::opusPackets(std::vector<int16_t>(320 * 50, 0)) + "\r\n--" + boundary + "--\r\n";
  for (auto _ : state) {
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(600);
    auto result = client.Post(
        "/speech", httplib::Headers{},
        [&body](size_t offset, httplib::DataSink& sink) {
          if (offset < body.size()) {
            sink.write(body.data() + offset, std::min(kPiece, body.size() - offset));
          } else {
            sink.done();
          }
          return true;
        },
        "multipart/form-data; boundary=\"" + boundary + "\"");
    if (!result || result->status != 200) {
      state.SkipWithError("the request failed");
      break;
    }
  }
  speech.shutdown();
  server.stop();
  state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_StandinLongBodyInSmallPieces)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(fixedIterations(3));

}  // namespace
