/*
 * Uploads queued batches one at a time from the head. main() peeks, transmits, counts the result
 * and only then dequeues, so a batch stays queued until its outcome is known. A result that says
 * nothing against the batch itself ends the run and leaves the rest for a later one.
 */
#include "metrics/ZORTransmitBatchesOperation.h"

#include <string>

#include "metrics/ZORLog.h"
#include "metrics/ZORMetaMetricsCollector.h"

ZORTransmitBatchesOperation::ZORTransmitBatchesOperation(
    std::shared_ptr<ZORBatchQueue> batchQueue,
    std::shared_ptr<const ZORPipelineConfiguration> configuration,
    std::shared_ptr<ZORMetricsTransport> metricsTransport,
    std::shared_ptr<ZORMetaMetricsCollector> collector)
    : batchQueue_(std::move(batchQueue)),
      pipelineConfiguration_(std::move(configuration)),
      metricsTransport_(std::move(metricsTransport)),
      collector_(std::move(collector)) {}

// Adds one to the counter named by the prefix plus the result's name; without an event nothing is
// counted.
void ZORTransmitBatchesOperation::count(ZORMetricTransportResult result) {
  auto collector = collector_ ? collector_ : ZORMetaMetricsCollector::sharedInstance();
  if (auto event = collector->metricEvent()) {
    event->addCounterWithName(std::string(ZORMetaMetricsCollector::kTransportPrefix) +
                                  ZORMetricTransportResultName(result),
                              1);
  }
}

void ZORTransmitBatchesOperation::main() {
  if (!batchQueue_ || batchQueue_->numOfBatches() == 0) {
    ZORLog::verboseWithFormat(
        "ZORTransmitBatchesOperation::main Skipping transmitting empty batch queue.");
    return;
  }
  ZORLog::debugWithFormat("ZORTransmitBatchesOperation::main Transmitting metrics...");
  long successCount = 0;
  // Each pass either removes the head or returns, so the loop does not send a kept batch again in
  // the same run.
  while (std::optional<ZORData> head = batchQueue_->peek()) {
    // A null transport is treated as having no usable connection: one result is counted and the
    // queue keeps its batches.
    ZORMetricTransportResult result =
        metricsTransport_ ? metricsTransport_->transmitMetricBatchData(head->bytes())
                          : ZORMetricTransportResultNoUsableConnection;
    count(result);
    switch (result) {
      // Inside this switch, continue goes on with the while loop and so to the next head.
      case ZORMetricTransportResultSuccess:
        batchQueue_->dequeue();
        ++successCount;
        continue;
      // Keeping a refused batch at the head would block those behind it. It is removed but left
      // out of successCount.
      case ZORMetricTransportResultClientError:
        ZORLog::debugWithFormat(
            "ZORTransmitBatchesOperation::main Encountered client error. Discarding batch.");
        batchQueue_->dequeue();
        continue;
      // This and the following cases return with the batch still queued, since the next batch
      // would probably meet the same trouble.
      case ZORMetricTransportResultNoUsableConnection:
        ZORLog::debugWithFormat(
            "ZORTransmitBatchesOperation::main Encountered no usable connection. Aborting "
            "transmission.");
        return;
      case ZORMetricTransportResultServiceError:
        ZORLog::debugWithFormat(
            "ZORTransmitBatchesOperation::main Encountered service error. Aborting transmission.");
        return;
      case ZORMetricTransportResultNetworkError:
        ZORLog::debugWithFormat(
            "ZORTransmitBatchesOperation::main Encountered network error. Aborting transmission.");
        return;
      case ZORMetricTransportResultCredentialsError:
        ZORLog::debugWithFormat(
            "ZORTransmitBatchesOperation::main Encountered credentials error. Aborting "
            "transmission.");
        return;
      case ZORMetricTransportResultAuthenticationError:
        ZORLog::debugWithFormat(
            "ZORTransmitBatchesOperation::main Encountered authentication error. Aborting "
            "transmission.");
        return;
    }
    // Reached only for a value outside the cases above; the run ends instead of sending the same
    // head over and over.
    return;
  }
  // Logged only when the queue was emptied, as the early returns skip it. Three batches ending in
  // success, client error and success give 2.
  ZORLog::debugWithFormat("ZORTransmitBatchesOperation::main Num of batches transmitted = %ld",
                          successCount);
}
