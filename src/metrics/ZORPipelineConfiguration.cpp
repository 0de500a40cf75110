/*
 * Holds one pipeline's settings and checks them on request. The constructor stores its twelve
 * arguments as given, so an unreasonable value stays in the object until a caller runs
 * assertReasonableConfiguration(). That method passes nine numeric fields one after another to
 * assertReasonableValue(), and the first that fails ends the check by exception, leaving the later
 * ones unexamined.
 */
#include "metrics/ZORPipelineConfiguration.h"

#include "metrics/ZORConfigurationException.h"
#include "platform/Log.h"

ZORPipelineConfiguration::ZORPipelineConfiguration(
    int batchQueueType, std::string batchQueueDirectory, int batchTransmitterType,
    int64_t maxBatchOpenTimeMillis, int64_t checkBatchOpenTimeMillis, int64_t maxNumEntriesPerBatch,
    int64_t maxSizePerBatchBytes, int64_t maxBatchQueueCapacityBytes, int64_t maxBatchQueueEntries,
    int64_t expiryTimeMillis, int64_t purgePeriodMillis, int64_t transmissionPeriodMillis)
    : batchQueueType_(batchQueueType),
      batchQueueDirectory_(std::move(batchQueueDirectory)),
      batchTransmitterType_(batchTransmitterType),
      maxBatchOpenTimeMillis_(maxBatchOpenTimeMillis),
      checkBatchOpenTimeMillis_(checkBatchOpenTimeMillis),
      maxNumEntriesPerBatch_(maxNumEntriesPerBatch),
      maxSizePerBatchBytes_(maxSizePerBatchBytes),
      maxBatchQueueCapacityBytes_(maxBatchQueueCapacityBytes),
      maxBatchQueueEntries_(maxBatchQueueEntries),
      expiryTimeMillis_(expiryTimeMillis),
      purgePeriodMillis_(purgePeriodMillis),
      transmissionPeriodMillis_(transmissionPeriodMillis) {}

// Both ends are inclusive: with bounds 500 and 604800000, 500 passes and 499 throws.
void ZORPipelineConfiguration::assertReasonableValue(int64_t value, int64_t min, int64_t max) {
  if (min <= value && value <= max) return;
  // The casts match %lld, since int64_t is plain long on some platforms and variadic arguments are
  // not converted.
  throw ZORConfigurationException(
      "ZORPipelineConfiguration::assertReasonableValue",
      platform::stringf("Value is out of bounds. Value=%lld, Min=%lld, Max=%lld",
                        static_cast<long long>(value), static_cast<long long>(min),
                        static_cast<long long>(max)));
}

// Each field is checked alone, not against the others. The two type numbers and the directory name
// are not checked.
void ZORPipelineConfiguration::assertReasonableConfiguration() const {
  assertReasonableValue(maxBatchOpenTimeMillis_, 500, 604800000);
  assertReasonableValue(checkBatchOpenTimeMillis_, 100, 86400000);
  assertReasonableValue(maxNumEntriesPerBatch_, 1, 1000000);
  assertReasonableValue(maxSizePerBatchBytes_, 1024, 1048576);
  assertReasonableValue(maxBatchQueueCapacityBytes_, 1024, 10485760);
  assertReasonableValue(maxBatchQueueEntries_, 1, 10000);
  // One day to 45 days; the upper bound does not fit in 32 bits, so the arithmetic must stay in
  // int64_t.
  assertReasonableValue(expiryTimeMillis_, 86400000, 3888000000);
  assertReasonableValue(purgePeriodMillis_, 3600000, 259200000);
  assertReasonableValue(transmissionPeriodMillis_, 10000, 86400000);
}
