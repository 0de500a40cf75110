#pragma once

#include <cstdint>
#include <string>

// Where a pipeline keeps its batches.
enum ZORBatchQueueType : int {
  ZORBatchQueueTypeVolatile = 0,    // in memory
  ZORBatchQueueTypePersistent = 1,  // one file per batch in a library-folder directory
};

// When a pipeline transmits.
enum ZORBatchTransmitterType : int {
  ZORBatchTransmitterTypeUrgent = 0,   // whenever the queue grows
  ZORBatchTransmitterTypeDelayed = 1,  // when the queue grows and the period has passed
};

// How one priority's pipeline batches, keeps, expires and transmits entries. Durations are
// milliseconds, sizes bytes. Stored unchecked; assertReasonableConfiguration() checks nine fields
// against fixed bounds. Immutable; any thread.
class ZORPipelineConfiguration {
 public:
  ZORPipelineConfiguration(int batchQueueType, std::string batchQueueDirectory,
                           int batchTransmitterType, int64_t maxBatchOpenTimeMillis,
                           int64_t checkBatchOpenTimeMillis, int64_t maxNumEntriesPerBatch,
                           int64_t maxSizePerBatchBytes, int64_t maxBatchQueueCapacityBytes,
                           int64_t maxBatchQueueEntries, int64_t expiryTimeMillis,
                           int64_t purgePeriodMillis, int64_t transmissionPeriodMillis);

  // Returns when min <= value <= max; otherwise throws ZORConfigurationException named
  // "ZORPipelineConfiguration::assertReasonableValue" with the reason
  // "Value is out of bounds. Value=<value>, Min=<min>, Max=<max>".
  static void assertReasonableValue(int64_t value, int64_t min, int64_t max);
  // Checks the nine bounded fields in order; the first out of bounds throws (see above).
  void assertReasonableConfiguration() const;

  int batchQueueType() const { return batchQueueType_; }
  const std::string& batchQueueDirectory() const { return batchQueueDirectory_; }
  int batchTransmitterType() const { return batchTransmitterType_; }
  int64_t maxBatchOpenTimeMillis() const { return maxBatchOpenTimeMillis_; }
  int64_t checkBatchOpenTimeMillis() const { return checkBatchOpenTimeMillis_; }
  int64_t maxNumEntriesPerBatch() const { return maxNumEntriesPerBatch_; }
  int64_t maxSizePerBatchBytes() const { return maxSizePerBatchBytes_; }
  int64_t maxBatchQueueCapacityBytes() const { return maxBatchQueueCapacityBytes_; }
  int64_t maxBatchQueueEntries() const { return maxBatchQueueEntries_; }
  int64_t expiryTimeMillis() const { return expiryTimeMillis_; }
  int64_t purgePeriodMillis() const { return purgePeriodMillis_; }
  int64_t transmissionPeriodMillis() const { return transmissionPeriodMillis_; }

 private:
  int batchQueueType_;
  std::string batchQueueDirectory_;
  int batchTransmitterType_;
  int64_t maxBatchOpenTimeMillis_;
  int64_t checkBatchOpenTimeMillis_;
  int64_t maxNumEntriesPerBatch_;
  int64_t maxSizePerBatchBytes_;
  int64_t maxBatchQueueCapacityBytes_;
  int64_t maxBatchQueueEntries_;
  int64_t expiryTimeMillis_;
  int64_t purgePeriodMillis_;
  int64_t transmissionPeriodMillis_;
};
