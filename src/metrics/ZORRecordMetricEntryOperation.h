#pragma once

#include <memory>

#include "metrics/ZORMetricEntry.h"
#include "metrics/ZORMetricsPipeline.h"

// Adds one recorded entry to its pipeline's running batch. Runs once, on the engine's queue.
class ZORRecordMetricEntryOperation {
 public:
  // `metricsPipeline` null (a priority without a pipeline): the entry is dropped.
  ZORRecordMetricEntryOperation(ZORMetricEntry metricEntry,
                                std::shared_ptr<ZORMetricsPipeline> metricsPipeline)
      : metricEntry_(std::move(metricEntry)), metricsPipeline_(std::move(metricsPipeline)) {}

  void main();

 private:
  ZORMetricEntry metricEntry_;
  std::shared_ptr<ZORMetricsPipeline> metricsPipeline_;
};
