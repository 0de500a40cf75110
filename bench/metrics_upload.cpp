// The metrics library under load:
// - the caller's cost of recording the application's typical event (five strings and a counter)
//   through the factory, on 1, 4 and 8 threads, with uploads off (no usable network), so the
//   batches only accumulate in a memory queue;
// - peak memory while a burst of one million such records is taken in;
// - the end-to-end drain rate: entries recorded, batched, kept on disk and uploaded to the
//   in-process stand-in metrics service, in entries per second.
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchIterations.h"
#include "MetricsService.h"
#include "StandinServer.h"
#include "app/metrics/ZubMetricsManager.h"
#include "metrics/ZORDefaultMetricsFactory.h"
#include "metrics/ZORMetaMetricsCollector.h"
#include "platform/HttpClient.h"
#include "support/TempDir.h"

namespace {

std::shared_ptr<ZORDefaultMetricsFactory> makeOfflineFactory() {
  ZORMetricsEngine::Options options;
  options.wifiStatus = [] { return 0; };
  options.wanStatus = [] { return 0; };
  options.collector = std::make_shared<ZORMetaMetricsCollector>();
  auto factory = std::make_shared<ZORDefaultMetricsFactory>(options);
  auto pipeline = std::make_shared<const ZORPipelineConfiguration>(
      0, "METRICS_NORMAL", 1, 300000, 180000, 65536, 65536, 5242880, 10000, 604800000, 86400000,
      600000);
  factory->setMetricsConfiguration(std::make_shared<const ZORMetricsConfiguration>(
      ZORMetricsConfiguration::defaultNetworkConfiguration(),
      ZORMetricsConfiguration::PipelineConfigurationMap{{0, pipeline}}));
  factory->setDeviceType(std::string("QX7TRM2PLW8NVB"));
  return factory;
}

std::shared_ptr<ZORDefaultMetricsFactory>& sharedFactory() {
  static std::shared_ptr<ZORDefaultMetricsFactory> factory = makeOfflineFactory();
  return factory;
}

void fillTypicalEvent(ZORMetricEvent& event) {
  event.addStringWithName("appVersion", "1.0");
  event.addStringWithName("locale", "en_US");
  event.addStringWithName("osVersion", "6.1");
  event.addStringWithName("osUserVersion", "6.1");
  event.addStringWithName("hardware", "x86_64");
  event.addCounterWithName("QuerySent", 1);
}

// Resident set size now and at its peak (kB), from /proc/self/status.
long statusKilobytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

// Peak memory while one million typical events are recorded as fast as one thread can, with no
// upload: the records wait on the engine's queue and in batches. Registered first, so that the
// process's peak is still this benchmark's own. "peak_MiB" is the process's peak resident size,
// "growth_MiB" the peak minus the size before the burst, "bytes_per_record" that growth per
// record.
void BM_MillionRecordBurstMemory(benchmark::State& state) {
  constexpr int kRecords = 1'000'000;
  for (auto _ : state) {
    auto factory = makeOfflineFactory();
    auto event = factory->createMetricEventWithProgram("DedeZIDaz", "ZubQuery");
    const long before = statusKilobytes("VmRSS");
    for (int i = 0; i < kRecords; ++i) {
      fillTypicalEvent(*event);
      factory->recordMetricEvent(*event);
    }
    factory->metricsEngine()->waitUntilIdle();
    const long peak = statusKilobytes("VmHWM");
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["growth_MiB"] = static_cast<double>(peak - before) / 1024.0;
    state.counters["bytes_per_record"] = static_cast<double>(peak - before) * 1024.0 / kRecords;
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_MillionRecordBurstMemory)
    ->Iterations(fixedIterations(1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_RecordTypicalEvent(benchmark::State& state) {
  auto factory = sharedFactory();
  auto event = factory->createMetricEventWithProgram("DedeZIDaz", "ZubQuery");
  for (auto _ : state) {
    fillTypicalEvent(*event);
    factory->recordMetricEvent(*event);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    factory->metricsEngine()->engineOperationQueue().waitUntilAllOperationsAreFinished();
  }
}
BENCHMARK(BM_RecordTypicalEvent)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

// Entries per second from recording to the stand-in service: the application's pipelines
// (persistent queues in a temporary directory, 64 KiB batches), the real HTTP client over
// loopback, one upload request after each round of state.range(0) records.
void BM_EndToEndDrainToStandin(benchmark::State& state) {
  standin::StandinServer server;
  standin::MetricsService service(server);
  if (!server.start()) {
    state.SkipWithError("the stand-in does not start");
    return;
  }
  setenv("ZUB_METRICS_URL", server.url("").c_str(), 1);
  testsupport::TempDir library;
  ZORMetricsEngine::Options options;
  options.httpClient = platform::HttpClient::create({});
  options.wifiStatus = [] { return 1; };
  options.wanStatus = [] { return 1; };
  options.libraryDirectory = library.path();
  options.collector = std::make_shared<ZORMetaMetricsCollector>();
  auto factory = std::make_shared<ZORDefaultMetricsFactory>(options);
  factory->setMetricsConfiguration(ZubMetricsManager::applicationConfiguration());
  factory->setDeviceSerialNumber(std::string("BENCH-SERIAL"));
  factory->setDeviceType(std::string("QX7TRM2PLW8NVB"));
  auto engine = factory->metricsEngine();
  auto event = factory->createMetricEventWithProgram("DedeZIDaz", "ZubQuery");

  const int perRound = static_cast<int>(state.range(0));
  int64_t delivered = 0;
  for (auto _ : state) {
    service.clear();
    for (int i = 0; i < perRound; ++i) {
      fillTypicalEvent(*event);
      factory->recordMetricEvent(*event);
    }
    engine->engineOperationQueue().waitUntilAllOperationsAreFinished();
    factory->uploadMetrics();
    engine->waitUntilIdle();
    for (const auto& batch : service.batches()) delivered += batch.metricentry_size();
  }
  state.SetItemsProcessed(delivered);
  state.counters["lost"] = static_cast<double>(state.iterations() * perRound - delivered);
  state.counters["batches_per_round"] = static_cast<double>(service.batches().size());
  unsetenv("ZUB_METRICS_URL");
}
BENCHMARK(BM_EndToEndDrainToStandin)
    ->Arg(10000)
    ->Iterations(fixedIterations(5))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
