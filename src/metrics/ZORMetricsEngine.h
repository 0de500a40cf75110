#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "metrics/ZORBatchQueue.h"
#include "metrics/ZORBatchTransmitter.h"
#include "metrics/ZORDeviceUtil.h"
#include "metrics/ZORMetricEntry.h"
#include "metrics/ZORMetricsConfiguration.h"
#include "metrics/ZORMetricsPipeline.h"
#include "metrics/ZORMetricsTransport.h"
#include "platform/Error.h"
#include "platform/OperationQueue.h"

class ZORMetaMetricsCollector;

// The core behind the metrics factory: one pipeline per configured priority (batch creator,
// batch queue, purger and transmitter on one serial operation queue), one device utility and one
// upload transport shared by all pipelines. A recorded entry is encoded on the recording thread
// and joins its pipeline's running batch there, under the creator's lock, so entries reach the
// creator in the order recorded; encoding, file writes and uploads of closed batches run on the
// pipeline's queue. Lives as long as its owner; there is no
// shutdown beyond destruction, which lets the queued work finish.
//
//   auto engine = ZORMetricsEngine::create(configuration);
//   engine.value()->recordMetricEntry(entry, ZORMetricPriorityNormal);   // returns at once
//   engine.value()->uploadMetrics();                                      // returns at once
//
// Any thread. The pipelines are fixed at construction and only read afterwards.
class ZORMetricsEngine {
 public:
  // What tests change; every field empty takes the library's own.
  struct Options {
    std::shared_ptr<ZORDeviceUtil> deviceUtil;
    std::shared_ptr<platform::HttpClient> httpClient;
    ZORMetricsTransport::StatusSource wifiStatus;
    ZORMetricsTransport::StatusSource wanStatus;
    // Where persistent queues keep their directories (platform::Paths::libraryDirectory()).
    std::filesystem::path libraryDirectory;
    std::shared_ptr<ZORMetaMetricsCollector> collector;
  };

  // An engine with all pipelines built and running, or the error of a pipeline configuration
  // out of its bounds (no engine is made then).
  static platform::Result<std::shared_ptr<ZORMetricsEngine>> create(
      std::shared_ptr<const ZORMetricsConfiguration> configuration, Options options = {});
  ~ZORMetricsEngine();
  ZORMetricsEngine(const ZORMetricsEngine&) = delete;
  ZORMetricsEngine& operator=(const ZORMetricsEngine&) = delete;

  // Encodes the entry on the calling thread and adds it to the running batch of the pipeline of
  // `priority` there and then (an entry of a priority without a pipeline is dropped). Never
  // waits for a queue: it holds the batch creator's lock for the copy of the entry's bytes,
  // and, when that closes a batch, for handing the batch to the pipeline. Nothing piles up
  // between the recording threads and the batches, so memory stays bounded however fast they
  // record.
  void recordMetricEntry(const ZORMetricEntry& entry, int priority);
  // The same for the parts of an entry, without making one (the factory's way).
  void recordMetricEntry(std::string_view program, std::string_view source, int64_t timestampMillis,
                         const std::vector<ZORDataPoint>& dataPoints, int priority);
  // Closes the running batch of every pipeline and schedules a transmission of each now.
  void uploadMetrics();

  const std::shared_ptr<ZORDeviceUtil>& deviceUtil() const { return deviceUtil_; }
  const std::shared_ptr<ZORMetricsTransport>& metricsTransport() const { return transport_; }
  const std::map<int, std::shared_ptr<ZORMetricsPipeline>>& metricsPipelines() const {
    return metricsPipelines_;
  }
  // The pipeline's queue and operation queue (null for an unknown priority).
  std::shared_ptr<ZORBatchQueue> batchQueue(int priority) const;
  std::shared_ptr<platform::OperationQueue> pipelineOperationQueue(int priority) const;
  // The engine's own serial queue (kept for work that must not run on a caller's thread; records
  // do not pass through it).
  platform::OperationQueue& engineOperationQueue() { return *engineOperationQueue_; }
  // Waits until the engine queue, then every pipeline queue, has nothing left to run (tests,
  // orderly shutdown). Never call it from the library's own queues.
  void waitUntilIdle();

  // A new queue by batchQueueType: 1 persistent, 0 volatile; null (with an error logged)
  // otherwise.
  std::shared_ptr<ZORBatchQueue> createBatchQueueWithPipelineConfiguration(
      const std::shared_ptr<const ZORPipelineConfiguration>& configuration);
  // A new transmitter by batchTransmitterType: 1 delayed, 0 urgent; null (with an error
  // logged) otherwise.
  std::shared_ptr<ZORBatchTransmitter> createBatchTransmitterWithPipelineConfiguration(
      const std::shared_ptr<const ZORPipelineConfiguration>& configuration,
      std::shared_ptr<ZORMetricsTransport> metricsTransport,
      std::shared_ptr<ZORBatchQueue> batchQueue,
      std::shared_ptr<platform::OperationQueue> operationQueue);

  struct Private {};
  ZORMetricsEngine(Private, Options options,
                   std::shared_ptr<const ZORNetworkConfiguration> networkConfiguration);

 private:
  struct Plumbing {
    std::shared_ptr<ZORBatchQueue> batchQueue;
    std::shared_ptr<platform::OperationQueue> operationQueue;
  };

  const Options options_;
  const std::shared_ptr<ZORDeviceUtil> deviceUtil_;
  const std::shared_ptr<platform::OperationQueue> engineOperationQueue_;
  const std::shared_ptr<ZORMetricsTransport> transport_;
  std::map<int, std::shared_ptr<ZORMetricsPipeline>> metricsPipelines_;
  std::map<int, Plumbing> plumbing_;
};
