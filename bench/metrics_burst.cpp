// A burst of records from four threads through the factory, as the application records a spoken
// question: a new event per question with the five standard strings, the question's own
// counters, timers and strings, then recordMetricEvent. Reports records per second from the first
// record until the last batch is on disk, and the growth of the process's peak resident memory
// (VmHWM, reset before the burst) in total and per record.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "metrics/ZORDefaultMetricsFactory.h"
#include "metrics/ZORMetaMetricsCollector.h"
#include "metrics/ZORMetricsConfiguration.h"
#include "metrics/ZORMetricsEngine.h"
#include "support/TempDir.h"

namespace {

constexpr int kThreads = 4;

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"); 0 when unreadable.
int64_t statusKilobytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  return 0;
}

// Lets the peak resident size start again from the current one.
void resetPeakMemory() {
  std::ofstream clearRefs("/proc/self/clear_refs");
  clearRefs << "5";
}

// One spoken question's event, filled and recorded the way the application does it.
void recordQuestion(ZORDefaultMetricsFactory& factory, int thread, int index) {
  auto event = factory.createMetricEventWithProgram("DedeZIDaz", "Speech2");
  event->addStringWithName("appVersion", "3.1.0");
  event->addStringWithName("locale", "en_US");
  event->addStringWithName("osVersion", "6.8.0");
  event->addStringWithName("osUserVersion", "6.8.0");
  event->addStringWithName("hardware", "x86_64");
  event->addStringWithName("requestId",
                           "7F3A9C1B-" + std::to_string(thread) + "-" + std::to_string(index));
  event->addTimerWithName("Total", 1843);
  event->addTimerWithName("Connecting", 112);
  event->addTimerWithName("Recording", 1320);
  event->addTimerWithName("ResponseWait", 411);
  event->addCounterWithName("success", 1);
  event->addCounterWithName("manuallyEndpointed", 0);
  event->addStringWithName("statusCode", "200");
  factory.recordMetricEvent(*event);
}

void BM_MetricsBurst(benchmark::State& state) {
  const int64_t records = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    testsupport::TempDir library;
    ZORMetricsEngine::Options options;
    options.libraryDirectory = library.path();
    // No usable network: batches stay on disk, nothing is sent.
    options.wifiStatus = [] { return 0; };
    options.wanStatus = [] { return 0; };
    options.collector = std::make_shared<ZORMetaMetricsCollector>();
    auto factory = std::make_shared<ZORDefaultMetricsFactory>(options);
    factory->setMetricsConfiguration(ZORMetricsConfiguration::initWithDefaults());
    std::shared_ptr<ZORMetricsEngine> engine = factory->metricsEngine();
    resetPeakMemory();
    int64_t startRss = statusKilobytes("VmRSS");
    state.ResumeTiming();

    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int64_t i = t; i < records; i += kThreads) {
          recordQuestion(*factory, t, static_cast<int>(i));
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    auto recorded = std::chrono::steady_clock::now();
    engine->uploadMetrics();
    engine->waitUntilIdle();
    auto drained = std::chrono::steady_clock::now();

    state.PauseTiming();
    int64_t peakGrowthBytes = (statusKilobytes("VmHWM") - startRss) * 1024;
    double recordSeconds = std::chrono::duration<double>(recorded - start).count();
    double totalSeconds = std::chrono::duration<double>(drained - start).count();
    state.counters["records_per_s"] = static_cast<double>(records) / totalSeconds;
    state.counters["calls_per_s"] = static_cast<double>(records) / recordSeconds;
    state.counters["peak_growth_MiB"] = static_cast<double>(peakGrowthBytes) / (1024.0 * 1024.0);
    state.counters["bytes_per_record"] =
        static_cast<double>(peakGrowthBytes) / static_cast<double>(records);
    engine.reset();
    factory.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MetricsBurst)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
