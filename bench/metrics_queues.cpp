// Speed of the persistent batch queue: enqueueing 64 KiB batches, and reloading a directory of
// 10,000 small batch files at start-up.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "metrics/ZORMetaMetricsCollector.h"
#include "metrics/ZORPersistentBatchQueue.h"
#include "support/TempDir.h"

namespace {

std::shared_ptr<const ZORPipelineConfiguration> configuration(int64_t maxEntries) {
  return std::make_shared<const ZORPipelineConfiguration>(1, "METRICS_NORMAL", 1, 300000, 180000,
                                                          1000, 65536, 10485760, maxEntries,
                                                          604800000, 3600000, 600000);
}

// One 64 KiB batch per iteration, written, synced and renamed into place (the queue holds at
// most 10 MiB, so once full each enqueue also drops the oldest file).
void BM_PersistentEnqueue64KiB(benchmark::State& state) {
  testsupport::TempDir library;
  auto collector = std::make_shared<ZORMetaMetricsCollector>();
  ZORPersistentBatchQueue queue(configuration(10000), collector, library.path());
  const std::string batch(65536, 'b');
  for (auto _ : state) queue.enqueueMetricBatchData(ZORData(batch));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(batch.size()));
}
BENCHMARK(BM_PersistentEnqueue64KiB)->Unit(benchmark::kMicrosecond);

// Making the queue over 10,000 files of 100 bytes left by an earlier run (listing, sizing,
// numeric sorting), with maxBatchQueueEntries 10000 so nothing is dropped.
void BM_Reload10000SmallBatchFiles(benchmark::State& state) {
  testsupport::TempDir library;
  std::filesystem::path dir = library.path() / "METRICS_NORMAL";
  std::filesystem::create_directories(dir);
  const std::string bytes(100, 's');
  for (int i = 0; i < 10000; ++i) {
    std::ofstream(dir / std::to_string(1'700'000'000'000 + i * 7), std::ios::binary) << bytes;
  }
  auto collector = std::make_shared<ZORMetaMetricsCollector>();
  for (auto _ : state) {
    ZORPersistentBatchQueue queue(configuration(10000), collector, library.path());
    if (queue.numOfBatches() != 10000) state.SkipWithError("files were not all loaded");
    benchmark::DoNotOptimize(queue.totalBytes());
  }
}
BENCHMARK(BM_Reload10000SmallBatchFiles)->Unit(benchmark::kMillisecond);

}  // namespace
