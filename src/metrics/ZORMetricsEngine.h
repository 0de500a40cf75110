#pragma once

#include <filesystem>
#include <map>
#include <memory>

#include "metrics/ZORBatchQueue.h"
#include "metrics/ZORBatchTransmitter.h"
#include "metrics/ZORDeviceUtil.h"
#include "metrics/ZOREntryInbox.h"
#include "metrics/ZORMetricEntry.h"
#include "metrics/ZORMetricsConfiguration.h"
#include "metrics/ZORMetricsPipeline.h"
#include "metrics/ZORMetricsTransport.h"
#include "platform/Error.h"
#include "platform/OperationQueue.h"

class ZORMetaMetricsCollector;

// The core behind the metrics factory: one pipeline per configured priority (batch creator,
// batch queue, purger and transmitter on one serial operation queue), one serial queue on which
// recorded entries reach their pipeline's creator in the order recorded (encoded on the
// recording thread, gathered in an inbox and taken in bulk by the queue), one device utility and
// one upload transport shared by all pipelines. Lives as long as its owner; there is no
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

  // Encodes the entry on the calling thread and schedules it for the pipeline of `priority`;
  // an entry of a priority without a pipeline is dropped. Never waits for the engine's queue:
  // entries wait in the engine's inbox until its queue takes them, all at once.
  void recordMetricEntry(const ZORMetricEntry& entry, int priority);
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
  platform::OperationQueue& engineOperationQueue() { return *engineOperationQueue_; }
  // Bytes of recorded entries not yet taken by the engine's queue.
  size_t inboxBytes() { return inbox_.waitingBytes(); }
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

  // The engine queue's operation: hands every entry of the inbox to its pipeline's creator.
  void drainInbox();

  const Options options_;
  const std::shared_ptr<ZORDeviceUtil> deviceUtil_;
  const std::shared_ptr<platform::OperationQueue> engineOperationQueue_;
  const std::shared_ptr<ZORMetricsTransport> transport_;
  std::map<int, std::shared_ptr<ZORMetricsPipeline>> metricsPipelines_;
  std::map<int, Plumbing> plumbing_;
  ZOREntryInbox inbox_;
};
