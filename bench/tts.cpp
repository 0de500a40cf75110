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
#include <cstdlib>
#include <ctime>

#include "BenchIterations.h"
#include "app/metrics/ZubMetricsManager.h"
#include "app/tts/TextToSpeechTestSupport.h"
#include "app/tts/ZubTextToSpeechManager.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/audio/AudioOutputQueue.h"

namespace {

using Clock = std::chrono::steady_clock;
using ttstest::helloMp3;
using ttstest::packetsOf;
using ttstest::RecordingDelegate;

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Files the client writes (the install identifier) go to a private directory, not the user's.
void usePrivateHome() {
  static const bool done = [] {
    char pattern[] = "/tmp/zub-bench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) platform::Paths::setRoot(pattern);
    return true;
  }();
  (void)done;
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

struct Client {
  std::shared_ptr<ZubTextToSpeechManager> manager = std::make_shared<ZubTextToSpeechManager>();
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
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
  usePrivateHome();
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
    loop.runUntil([&] { return client.delegate->finishes() > 0; }, 5);
  }
  state.counters["worst_ms"] = worst * 1000;
  platform::AudioOutputQueue::setSinkFactory(nullptr);
  ZubMetricsManager::setInUnitTest(false);
}
BENCHMARK(BM_LastByteToFirstSample)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(fixedIterations(30));

void BM_MainLoopStallDuringPlayback(benchmark::State& state) {
  usePrivateHome();
  ZubMetricsManager::setInUnitTest(true);
  auto clock = std::make_shared<platform::VirtualClock>();
  platform::Clock::setCurrent(clock);
  std::atomic<int64_t> firstWrite{0};
  platform::AudioOutputQueue::setSinkFactory(
      [&] { return std::make_shared<TimingSink>(&firstWrite); });
  const std::string hello = helloMp3();
  const std::vector<std::string> packets = packetsOf(hello);
  std::string reply;
  for (size_t i = 0; i < 2600; ++i) reply += packets[i % packets.size()];
  auto& loop = platform::RunLoop::main();
  double longest = 0;
  // The longest call of each kind: the request, one piece of the reply, its end, a loop turn.
  double kinds[4] = {0, 0, 0, 0};
  // The same in processor time of the main thread: what the loop itself spent, without the
  // time other processes of a loaded machine held the processor.
  double longestCpu = 0;
  for (auto _ : state) {
    Client client;
    double stall = 0;
    auto timed = [&](int kind, auto&& call) {
      const double cpuStart = threadCpuSeconds();
      const auto start = Clock::now();
      call();
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      stall = std::max(stall, seconds);
      kinds[kind] = std::max(kinds[kind], seconds);
      longestCpu = std::max(longestCpu, threadCpuSeconds() - cpuStart);
    };
    timed(0, [&] {
      client.manager->speakString("a long answer");
      client.respond();
    });
    for (size_t at = 0; at < reply.size(); at += 4096) {
      const std::string piece = reply.substr(at, 4096);
      timed(1, [&] { client.connection->didReceiveData(*client.task, piece); });
    }
    timed(2, [&] { client.connection->didFinish(*client.task); });
    // The playback runs on virtual time; each turn runs what the playback posted meanwhile.
    while (client.delegate->finishes() == 0) {
      timed(3, [&] { loop.runPending(); });
      loop.runFor(0.05);
    }
    longest = std::max(longest, stall);
    state.SetIterationTime(stall);
  }
  state.counters["longest_stall_ms"] = longest * 1000;
  state.counters["request_ms"] = kinds[0] * 1000;
  state.counters["data_ms"] = kinds[1] * 1000;
  state.counters["finish_ms"] = kinds[2] * 1000;
  state.counters["loop_turn_ms"] = kinds[3] * 1000;
  state.counters["longest_cpu_ms"] = longestCpu * 1000;
  platform::AudioOutputQueue::setSinkFactory(nullptr);
  platform::Clock::setCurrent(nullptr);
  ZubMetricsManager::setInUnitTest(false);
}
BENCHMARK(BM_MainLoopStallDuringPlayback)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(fixedIterations(10));

}  // namespace
