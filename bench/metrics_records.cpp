// Cost of recording a typical application event and encoding it as a batch entry, and a burst of
// records from four threads through the factory: records a second and peak memory growth.
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchIterations.h"
#include "metrics/ZORDefaultMetricEvent.h"
#include "metrics/ZORDefaultMetricsFactory.h"
#include "metrics/ZOREncodedMetricEntry.h"
#include "metrics/ZORMetaMetricsCollector.h"
#include "metrics/ZORMetricEntry.h"
#include "support/TempDir.h"

namespace {

void fill(ZORDefaultMetricEvent& event) {
  event.addStringWithName("Screen", "MainViewController");
  event.addStringWithName("InputType", "SPEECH");
  event.addStringWithName("NetworkType", "WiFi");
  event.addStringWithName("Locale", "en_US");
  event.addStringWithName("RequestId", "3F2A9C1B7D8E4F60A1B2");
  event.addCounterWithName("Answered", 1);
  event.addCounterWithName("Retries", 0);
  event.addTimerWithName("ResponseTime", 761.5);
}

// Filling the event and taking its data points (5 strings, 2 counters, 1 timer).
void BM_RecordTypicalEvent(benchmark::State& state) {
  ZORDefaultMetricEvent event("DedeZIDaz", "ZubClient", 0);
  for (auto _ : state) {
    fill(event);
    std::vector<ZORDataPoint> points = event.dataPointsAndClear();
    benchmark::DoNotOptimize(points.data());
  }
}
BENCHMARK(BM_RecordTypicalEvent);

// Encoding the entry of such an event.
void BM_EncodeTypicalEntry(benchmark::State& state) {
  ZORDefaultMetricEvent event("DedeZIDaz", "ZubClient", 0);
  fill(event);
  ZORMetricEntry entry(event.program(), event.source(), 1'700'000'000'000, event.dataPoints());
  for (auto _ : state) {
    ZOREncodedMetricEntry encoded(entry);
    benchmark::DoNotOptimize(encoded.byteSize());
  }
}
BENCHMARK(BM_EncodeTypicalEntry);

// Both together: what one recorded event costs before it joins a batch.
void BM_RecordAndEncodeTypicalEvent(benchmark::State& state) {
  ZORDefaultMetricEvent event("DedeZIDaz", "ZubClient", 0);
  for (auto _ : state) {
    fill(event);
    ZORMetricEntry entry(event.program(), event.source(), 1'700'000'000'000,
                         event.dataPointsAndClear());
    ZOREncodedMetricEntry encoded(entry);
    benchmark::DoNotOptimize(encoded.byteSize());
  }
}
BENCHMARK(BM_RecordAndEncodeTypicalEvent);

// The same with a new event each time, as most callers make one per activity.
void BM_CreateRecordAndEncodeTypicalEvent(benchmark::State& state) {
  for (auto _ : state) {
    auto event = std::make_shared<ZORDefaultMetricEvent>("DedeZIDaz", "ZubClient", 0);
    fill(*event);
    ZORMetricEntry entry(event->program(), event->source(), 1'700'000'000'000,
                         event->dataPointsAndClear());
    ZOREncodedMetricEntry encoded(entry);
    benchmark::DoNotOptimize(encoded.byteSize());
  }
}
BENCHMARK(BM_CreateRecordAndEncodeTypicalEvent);

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS"), 0 when it cannot be read.
int64_t statusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// Makes VmHWM start again from the current resident size.
void resetPeakResidentSize() { std::ofstream("/proc/self/clear_refs") << "5"; }

// state.range(0) records from four threads through the factory into the library's default
// pipelines (persistent queues in a private directory). Counters: records a second while the
// callers record (callers_rate), records a second until the engine has written everything
// (drained_rate), the growth of the peak resident size during the burst and that growth per record.
void BM_FourThreadBurst(benchmark::State& state) {
  constexpr int kThreads = 4;
  const int64_t total = state.range(0);
  double callersSeconds = 0, drainedSeconds = 0, peakGrowth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    testsupport::TempDir library;
    ZORMetricsEngine::Options options;
    options.libraryDirectory = library.path();
    options.collector = std::make_shared<ZORMetaMetricsCollector>();
    auto factory = std::make_shared<ZORDefaultMetricsFactory>(options);
    auto engine = factory->metricsEngine();
    resetPeakResidentSize();
    int64_t before = statusBytes("VmRSS");
    state.ResumeTiming();

    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&factory, total, t] {
        ZORDefaultMetricEvent event("DedeZIDaz", "ZubClient", 0);
        for (int64_t i = t; i < total; i += kThreads) {
          fill(event);
          factory->recordMetricEvent(event, ZORMetricPriorityNormal);
        }
      });
    }
    for (auto& thread : threads) thread.join();
    auto callersDone = std::chrono::steady_clock::now();
    engine->waitUntilIdle();
    auto drained = std::chrono::steady_clock::now();

    state.PauseTiming();
    callersSeconds += std::chrono::duration<double>(callersDone - start).count();
    drainedSeconds += std::chrono::duration<double>(drained - start).count();
    peakGrowth = std::max(peakGrowth, static_cast<double>(statusBytes("VmHWM") - before));
    engine.reset();
    factory.reset();
    state.ResumeTiming();
  }
  double records = static_cast<double>(total) * static_cast<double>(state.iterations());
  state.counters["callers_rate"] = records / callersSeconds;
  state.counters["drained_rate"] = records / drainedSeconds;
  state.counters["peak_growth_MiB"] = peakGrowth / (1024.0 * 1024.0);
  state.counters["peak_bytes_per_record"] = peakGrowth / static_cast<double>(total);
}
BENCHMARK(BM_FourThreadBurst)
    ->Arg(1'000'000)
    ->Arg(4'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(fixedIterations(1));

}  // namespace
