// Cost of recording a typical application event and encoding it as a batch entry.
#include <memory>

#include <benchmark/benchmark.h>

#include "metrics/ZORDefaultMetricEvent.h"
#include "metrics/ZOREncodedMetricEntry.h"
#include "metrics/ZORMetricEntry.h"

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

}  // namespace
