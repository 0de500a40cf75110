#pragma once

// Decides when a pipeline's queued batches are uploaded; transmitBatches() schedules a
// transmission run now.
class ZORBatchTransmitter {
 public:
  virtual ~ZORBatchTransmitter() = default;
  virtual void transmitBatches() = 0;
};
