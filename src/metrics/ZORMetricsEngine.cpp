/*
 * Builds the metrics pipelines and feeds them. create() checks the pipeline configurations, then
 * wires a batch queue, creator, purger and transmitter around one operation queue for each
 * priority, with one transport and one device utility shared by all. recordMetricEntry() encodes
 * an entry on the calling thread and hands the bytes to the creator of its priority;
 * uploadMetrics() closes the running batches and asks the transmitters to send. The pipeline maps
 * are filled before create() returns the engine and only read afterwards, which is why no lock
 * guards them.
 */
#include "metrics/ZORMetricsEngine.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "metrics/ZORConfigurationException.h"
#include "metrics/ZORDelayedBatchTransmitter.h"
#include "metrics/ZOREncodedMetricEntry.h"
#include "metrics/ZORLog.h"
#include "metrics/ZORMetaMetricsCollector.h"
#include "metrics/ZORPersistentBatchQueue.h"
#include "metrics/ZORUrgentBatchTransmitter.h"
#include "metrics/ZORVolatileBatchQueue.h"

namespace {
constexpr const char* kErrorDomain = "ZORMetricsEngine";
// Room of a recording thread's encoding buffer that is kept between records.
constexpr size_t kKeptEncodingBytes = 64 * 1024;
}  // namespace

platform::Result<std::shared_ptr<ZORMetricsEngine>> ZORMetricsEngine::create(
    std::shared_ptr<const ZORMetricsConfiguration> configuration, Options options) {
  // Null stands for the library defaults.
  if (!configuration) configuration = ZORMetricsConfiguration::initWithDefaults();
  // Check every pipeline first, so that a bad one starts nothing.
  for (const auto& [priority, pipelineConfiguration] : configuration->pipelineConfigurationMap()) {
    // A priority mapped to null is an error, unlike a priority absent from the map, which just
    // gets no pipeline.
    if (!pipelineConfiguration) {
      return platform::Error(kErrorDomain, 1, "missing pipeline configuration");
    }
    try {
      pipelineConfiguration->assertReasonableConfiguration();
    } catch (const ZORConfigurationException& exception) {
      ZORLog::errorWithFormat("ZORMetricsEngine::initWithConfiguration %s: %s",
                              exception.name().c_str(), exception.what());
      // A configuration exception becomes an error result here, carrying its name and text, so the
      // caller has to check the result instead of catching.
      return platform::Error(kErrorDomain, 1, exception.name() + ": " + exception.what());
    }
  }
  // make_shared needs a public constructor; the Private argument marks it as meant for create(),
  // since an engine constructed directly would have no pipelines.
  auto engine = std::make_shared<ZORMetricsEngine>(Private{}, std::move(options),
                                                   configuration->networkConfiguration());
  // The map iterates by ascending key, so normal priority (0) is set up before high (1).
  for (const auto& [priority, pipelineConfiguration] : configuration->pipelineConfigurationMap()) {
    auto batchQueue = engine->createBatchQueueWithPipelineConfiguration(pipelineConfiguration);
    auto operationQueue =
        std::make_shared<platform::OperationQueue>(pipelineConfiguration->batchQueueDirectory());
    // The creator, purger and transmitter of a pipeline get the same serial operation queue, so
    // the jobs they place on it run one after another.
    auto creator = ZORBatchCreator::create(pipelineConfiguration, engine->deviceUtil_, batchQueue,
                                           operationQueue, engine->options_.collector);
    auto purger = ZORBatchPurger::create(pipelineConfiguration, batchQueue, operationQueue,
                                         engine->options_.collector);
    // Batches kept from earlier runs may have expired while no process ran; one purge now,
    // ahead of the first transmission, so that a short run does not upload them (a purge
    // otherwise waits for an enqueue a whole purge period after the last one).
    if (batchQueue) purger->purgeExpiredBatches();
    auto transmitter = engine->createBatchTransmitterWithPipelineConfiguration(
        pipelineConfiguration, engine->transport_, batchQueue, operationQueue);
    engine->metricsPipelines_[priority] = std::make_shared<ZORMetricsPipeline>(
        std::move(creator), std::move(purger), std::move(transmitter));
    // The two queues were copied, not moved, into the parts above because plumbing_ keeps them as
    // well, for the lookups by priority and for waitUntilIdle().
    engine->plumbing_[priority] = Plumbing{batchQueue, operationQueue};
    ZORLog::verboseWithFormat(
        "ZORMetricsEngine::initWithConfiguration MetricsPipeline initialized for priority %d.",
        priority);
  }
  ZORLog::infoWithFormat("ZORMetricsEngine::initWithConfiguration MetricsEngine initialized.");
  return engine;
}

// Members are initialised in the order the header declares them: deviceUtil_ reads options_, and
// transport_ reads both, so those declarations must stay ahead of their users. A null network
// configuration falls back to the library default.
ZORMetricsEngine::ZORMetricsEngine(
    Private, Options options, std::shared_ptr<const ZORNetworkConfiguration> networkConfiguration)
    : options_(std::move(options)),
      deviceUtil_(options_.deviceUtil ? options_.deviceUtil : std::make_shared<ZORDeviceUtil>()),
      engineOperationQueue_(
          std::make_shared<platform::OperationQueue>("com.tarnix.client.metrics.engine")),
      transport_(std::make_shared<ZORMetricsTransport>(
          networkConfiguration ? std::move(networkConfiguration)
                               : ZORMetricsConfiguration::defaultNetworkConfiguration(),
          deviceUtil_, options_.httpClient, options_.wifiStatus, options_.wanStatus)) {
  engineOperationQueue_->setThreadPriority(0.1);
}

// After this body the members go in reverse order of declaration: plumbing_ and metricsPipelines_
// first, then the engine's references to the transport and the device utility.
ZORMetricsEngine::~ZORMetricsEngine() {
  // Entries still waiting reach their creators before the pipelines go.
  engineOperationQueue_->waitUntilAllOperationsAreFinished();
}

void ZORMetricsEngine::recordMetricEntry(const ZORMetricEntry& entry, int priority) {
  recordMetricEntry(entry.program(), entry.source(), entry.timestampMillis(), entry.dataPoints(),
                    priority);
}

void ZORMetricsEngine::recordMetricEntry(std::string_view program, std::string_view source,
                                         int64_t timestampMillis,
                                         const std::vector<ZORDataPoint>& dataPoints,
                                         int priority) {
  // Copies the whole entry to get its text, so it is called only for the debug log or for an entry
  // being dropped.
  auto describe = [&] {
    return ZORMetricEntry(std::string(program), std::string(source), timestampMillis, dataPoints)
        .description();
  };
  // The level is tested here because the arguments of a log call are evaluated even when its
  // output is turned off.
  if ((ZORLog::sharedInstance().allowedLogLevels() & ZORLogLevelDebug) != 0) {
    ZORLog::debugWithFormat("ZORRecordMetricEntryOperation::main Recording MetricEntry: %s",
                            describe().c_str());
  }
  auto found = metricsPipelines_.find(priority);
  // Leaves before the cost of encoding when nothing would receive the bytes.
  if (found == metricsPipelines_.end() || !found->second->batchCreator()) return;
  // One buffer per recording thread, reused: encoding allocates only when an entry is larger
  // than any before it on this thread.
  thread_local std::string encoded;
  // The buffer outlives the call, so it may still hold the previous record, or part of one whose
  // encoding threw.
  encoded.clear();
  try {
    ZOREncodedMetricEntry::appendMetricEntryData(program, source, timestampMillis, dataPoints,
                                                 encoded);
  } catch (const std::invalid_argument& error) {
    // An invalid entry costs only itself: it is logged and dropped, and this exception does not
    // reach the code that records.
    ZORLog::errorWithFormat("ZORMetricsEngine::recordMetricEntry Entry %s dropped: %s",
                            describe().c_str(), error.what());
    return;
  }
  // A serialised message cannot be longer than 2 GiB; such an entry could never be sent.
  if (encoded.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    // An encoding of exactly 2147483647 bytes still passes; one byte more is dropped. The log
    // gives only program, source and size, as the full description would be huge too.
    ZORLog::errorWithFormat(
        "ZORMetricsEngine::recordMetricEntry Entry of %s %s dropped: %zu bytes encoded",
        std::string(program).c_str(), std::string(source).c_str(), encoded.size());
    // Assigning a new string gives the memory back, which clear() need not do; the return below
    // skips the trimming at the end of the method.
    encoded = std::string();
    return;
  }
  // An entry counts as the library's own only when program and source both match the collector's;
  // if just one matches, it is still a user entry.
  bool userEntry =
      program != ZORMetaMetricsCollector::kProgram || source != ZORMetaMetricsCollector::kSource;
  found->second->batchCreator()->addEncodedMetricEntry(encoded, userEntry);
  // A rare large entry does not leave its room held by this thread for good.
  if (encoded.capacity() > kKeptEncodingBytes) encoded = std::string();
}

void ZORMetricsEngine::uploadMetrics() {
  for (const auto& [priority, pipeline] : metricsPipelines_) {
    // The running batch is closed before the transmission is requested, so that the newest entries
    // can go out with it. Either part may be null, for example the transmitter of an unexpected
    // type, and is then skipped.
    if (pipeline->batchCreator()) pipeline->batchCreator()->enqueueRunningBatch();
    if (pipeline->batchTransmitter()) pipeline->batchTransmitter()->transmitBatches();
  }
}

std::shared_ptr<ZORBatchQueue> ZORMetricsEngine::batchQueue(int priority) const {
  // find() leaves the map untouched for an unknown priority; operator[] would insert an entry, a
  // write that other threads reading the map could not tolerate.
  auto found = plumbing_.find(priority);
  return found == plumbing_.end() ? nullptr : found->second.batchQueue;
}

std::shared_ptr<platform::OperationQueue> ZORMetricsEngine::pipelineOperationQueue(
    int priority) const {
  auto found = plumbing_.find(priority);
  return found == plumbing_.end() ? nullptr : found->second.operationQueue;
}

// Waits for one queue after another, the pipelines by ascending priority. Work that another thread
// adds to a queue already waited for is not covered, so recording should have stopped before the
// call.
void ZORMetricsEngine::waitUntilIdle() {
  engineOperationQueue_->waitUntilAllOperationsAreFinished();
  for (const auto& [priority, plumbing] : plumbing_) {
    plumbing.operationQueue->waitUntilAllOperationsAreFinished();
  }
}

std::shared_ptr<ZORBatchQueue> ZORMetricsEngine::createBatchQueueWithPipelineConfiguration(
    const std::shared_ptr<const ZORPipelineConfiguration>& configuration) {
  switch (configuration->batchQueueType()) {
    case 1:
      // Only this kind takes the library directory, since the volatile queue is built without any
      // path.
      return std::make_shared<ZORPersistentBatchQueue>(configuration, options_.collector,
                                                       options_.libraryDirectory);
    case 0:
      return std::make_shared<ZORVolatileBatchQueue>(configuration, options_.collector);
    default:
      // An unexpected type is logged, not thrown, so callers must be ready for null; create()
      // checks for it before purging.
      ZORLog::errorWithFormat(
          "ZORMetricsEngine::createBatchQueueWithPipelineConfiguration Unexpected batchQueueType "
          "%d",
          configuration->batchQueueType());
      return nullptr;
  }
}

std::shared_ptr<ZORBatchTransmitter>
ZORMetricsEngine::createBatchTransmitterWithPipelineConfiguration(
    const std::shared_ptr<const ZORPipelineConfiguration>& configuration,
    std::shared_ptr<ZORMetricsTransport> metricsTransport,
    std::shared_ptr<ZORBatchQueue> batchQueue,
    std::shared_ptr<platform::OperationQueue> operationQueue) {
  // Both kinds take the same five arguments, so the type chooses nothing but the class. The
  // pointers are moved in whichever single case runs.
  switch (configuration->batchTransmitterType()) {
    case 1:
      return ZORDelayedBatchTransmitter::create(configuration, std::move(metricsTransport),
                                                std::move(batchQueue), std::move(operationQueue),
                                                options_.collector);
    case 0:
      return ZORUrgentBatchTransmitter::create(configuration, std::move(metricsTransport),
                                               std::move(batchQueue), std::move(operationQueue),
                                               options_.collector);
    default:
      ZORLog::errorWithFormat(
          "ZORMetricsEngine::createBatchTransmitterWithPipelineConfiguration Unexpected "
          "batchTransmitterType %d",
          configuration->batchTransmitterType());
      return nullptr;
  }
}
