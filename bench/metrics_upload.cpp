// The caller's cost of recording the application's typical event (five strings and a counter)
// through the factory, on 1, 4 and 8 threads. Uploads are off (no usable network), so the
// batches only accumulate in memory queues.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "metrics/ZORDefaultMetricsFactory.h"
#include "metrics/ZORMetaMetricsCollector.h"

namespace {

std::shared_ptr<ZORDefaultMetricsFactory> makeFactory() {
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
  static std::shared_ptr<ZORDefaultMetricsFactory> factory = makeFactory();
  return factory;
}

void BM_RecordTypicalEvent(benchmark::State& state) {
  auto factory = sharedFactory();
  auto event = factory->createMetricEventWithProgram("DedeZIDaz", "ZubQuery");
  for (auto _ : state) {
    event->addStringWithName("appVersion", "1.0");
    event->addStringWithName("locale", "en_US");
    event->addStringWithName("osVersion", "6.1");
    event->addStringWithName("osUserVersion", "6.1");
    event->addStringWithName("hardware", "x86_64");
    event->addCounterWithName("QuerySent", 1);
    factory->recordMetricEvent(*event);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    factory->metricsEngine()->engineOperationQueue().waitUntilAllOperationsAreFinished();
  }
}
BENCHMARK(BM_RecordTypicalEvent)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace
