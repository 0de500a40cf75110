/*
 * Passes one recorded entry to its pipeline's batch creator; with no pipeline or no creator the
 * entry is dropped without a log line.
 */
#include "metrics/ZORRecordMetricEntryOperation.h"

#include "metrics/ZORLog.h"

void ZORRecordMetricEntryOperation::main() {
  // Tested first so that the description is not built when debug logging is off.
  if (ZORLog::sharedInstance().allowedLogLevels() & ZORLogLevelDebug) {
    ZORLog::debugWithFormat("ZORRecordMetricEntryOperation::main Recording MetricEntry: %s",
                            metricEntry_.description().c_str());
  }
  if (metricsPipeline_ && metricsPipeline_->batchCreator()) {
    metricsPipeline_->batchCreator()->addMetricEntry(metricEntry_);
  }
}
