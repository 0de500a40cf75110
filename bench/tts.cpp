// Text-to-speech playback figures, with the client's connections driven in-process and its audio
// going to a sink that notes when samples reach it:
//   - from the last byte of a short reply (one sentence, less than one buffer) to the first
//     sample handed to the audio output (target: under 30 ms);
//   - the longest time the main loop spends in one call into the client while a long reply
//     (five buffers, so the filler has to wait for free ones) arrives at once and plays
//     (target: under 2 ms).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/metrics/ZubMetricsManager.h"
#include "app/tts/ZubTextToSpeechManager.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/audio/AudioFileStream.h"
#include "platform/audio/AudioOutputQueue.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string helloMp3() {
  const auto path =
      std::filesystem::path(__FILE__).parent_path() / "../tests/platform/audio/fixtures/hello.mp3";
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Notes the real time of the first write.
class TimingSink : public platform::AudioOutputSink {
 public:
  explicit TimingSink(std::atomic<int64_t>* firstWrite) : firstWrite_(firstWrite) {}
  platform::AudioStatus open(uint32_t, uint32_t) override { return 0; }
  void write(const int16_t*, size_t, double) override {
    int64_t expected = 0;
    firstWrite_->compare_exchange_strong(expected, Clock::now().time_since_epoch().count());
  }

 private:
  std::atomic<int64_t>* firstWrite_;
};

class Delegate : public ZubTextToSpeechManagerDelegate {
 public:
  void textToSpeechManagerWillBeginSpeaking() override {}
  void textToSpeechManagerDidFinishSpeakingWithError(
      const std::optional<platform::Error>&) override {
    ++finished;
  }
  int finished = 0;
};

struct Client {
  std::shared_ptr<ZubTextToSpeechManager> manager = std::make_shared<ZubTextToSpeechManager>();
  std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
  std::shared_ptr<platform::HttpTask> task;
  std::shared_ptr<platform::HttpTaskDelegate> connection;

  Client() {
    manager->setDelegate(delegate);
    manager->updateParameters([](ZubTextToSpeechManager::Parameters& p) {
      p.endpoint = platform::Url::parse("http://127.0.0.1:9/").value();
      p.region = "local";
      p.accessKey = "AK";
      p.signingKey = std::string(64, 'a');
      p.date = "20261214T090000Z";
    });
    manager->setConnectionStarter([this](platform::HttpRequest request, auto d) {
      task = std::make_shared<platform::HttpTask>(1, std::move(request), d, nullptr, nullptr);
      connection = d;
      return task;
    });
  }
  void respond() {
    platform::HttpResponse response;
    response.statusCode = 200;
    connection->didReceiveResponse(*task, response);
  }
};

void BM_LastByteToFirstSample(benchmark::State& state) {
  ZubMetricsManager::setInUnitTest(true);
  std::atomic<int64_t> firstWrite{0};
  platform::AudioOutputQueue::setSinkFactory(
      [&] { return std::make_shared<TimingSink>(&firstWrite); });
  const std::string reply = helloMp3();
  auto& loop = platform::RunLoop::main();
  double worst = 0;
  for (auto _ : state) {
    Client client;
    client.manager->speakString("hello");
    client.respond();
    for (size_t at = 0; at < reply.size(); at += 1024) {
      client.connection->didReceiveData(*client.task, reply.substr(at, 1024));
    }
    loop.runFor(0.02);  // the bytes so far are parsed
    firstWrite = 0;
    const auto lastByte = Clock::now();
    client.connection->didFinish(*client.task);
    while (firstWrite.load() == 0) loop.runFor(0.0005);
    const double seconds = std::chrono::duration<double>(Clock::duration(firstWrite.load()) -
                                                         lastByte.time_since_epoch())
                               .count();
    worst = std::max(worst, seconds);
    state.SetIterationTime(seconds);
    client.manager->cancelSpeech();
    loop.runUntil([&] { return client.delegate->finished > 0; }, 5);
  }
  state.counters["worst_ms"] = worst * 1000;
  platform::AudioOutputQueue::setSinkFactory(nullptr);
  ZubMetricsManager::setInUnitTest(false);
}
BENCHMARK(BM_LastByteToFirstSample)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_MainLoopStallDuringPlayback(benchmark::State& state) {
  ZubMetricsManager::setInUnitTest(true);
  auto clock = std::make_shared<platform::VirtualClock>();
  platform::Clock::setCurrent(clock);
  std::atomic<int64_t> firstWrite{0};
  platform::AudioOutputQueue::setSinkFactory(
      [&] { return std::make_shared<TimingSink>(&firstWrite); });
  const std::string hello = helloMp3();
  std::vector<std::string> packets;
  {
    platform::AudioStatus status = 0;
    auto parser = platform::AudioFileStream::open(
        platform::AudioFileStream::kFileTypeMP3, {},
        [&](uint32_t, uint32_t count, const uint8_t* data,
            const platform::AudioStreamPacketDescription* d) {
          for (uint32_t i = 0; i < count; ++i) {
            packets.emplace_back(reinterpret_cast<const char*>(data) + d[i].startOffset,
                                 d[i].dataByteSize);
          }
        },
        status);
    parser->parseBytes(reinterpret_cast<const uint8_t*>(hello.data()), hello.size());
  }
  std::string reply;
  for (size_t i = 0; i < 2600; ++i) reply += packets[i % packets.size()];
  auto& loop = platform::RunLoop::main();
  double longest = 0;
  for (auto _ : state) {
    Client client;
    double stall = 0;
    auto timed = [&](auto&& call) {
      const auto start = Clock::now();
      call();
      stall = std::max(stall, std::chrono::duration<double>(Clock::now() - start).count());
    };
    timed([&] { client.manager->speakString("a long answer"); });
    timed([&] { client.respond(); });
    for (size_t at = 0; at < reply.size(); at += 4096) {
      timed([&] { client.connection->didReceiveData(*client.task, reply.substr(at, 4096)); });
    }
    timed([&] { client.connection->didFinish(*client.task); });
    // The playback runs on virtual time; each step of the loop is one main-loop turn.
    while (client.delegate->finished == 0) {
      timed([&] { loop.runPending(); });
      loop.runFor(0.05);
    }
    longest = std::max(longest, stall);
    state.SetIterationTime(stall);
  }
  state.counters["longest_stall_ms"] = longest * 1000;
  platform::AudioOutputQueue::setSinkFactory(nullptr);
  platform::Clock::setCurrent(nullptr);
  ZubMetricsManager::setInUnitTest(false);
}
BENCHMARK(BM_MainLoopStallDuringPlayback)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
