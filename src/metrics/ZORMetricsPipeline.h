/*
 * Bundles the creator, purger and transmitter of a pipeline so that they are passed around and
 * kept alive together.
 */
#pragma once

#include <memory>

#include "metrics/ZORBatchCreator.h"
#include "metrics/ZORBatchPurger.h"
#include "metrics/ZORBatchTransmitter.h"

// The active members of one priority's pipeline. A member whose type was not understood is
// null. Immutable; any thread.
class ZORMetricsPipeline {
 public:
  ZORMetricsPipeline(std::shared_ptr<ZORBatchCreator> batchCreator,
                     std::shared_ptr<ZORBatchPurger> batchPurger,
                     std::shared_ptr<ZORBatchTransmitter> batchTransmitter)
      : batchCreator_(std::move(batchCreator)),
        batchPurger_(std::move(batchPurger)),
        batchTransmitter_(std::move(batchTransmitter)) {}

  // The reference is valid while this pipeline lives; copy the pointer to keep the member longer,
  // and test it for null before use.
  const std::shared_ptr<ZORBatchCreator>& batchCreator() const { return batchCreator_; }
  const std::shared_ptr<ZORBatchPurger>& batchPurger() const { return batchPurger_; }
  const std::shared_ptr<ZORBatchTransmitter>& batchTransmitter() const { return batchTransmitter_; }

 private:
  // The const fixes which object is held, not that object's state, and it rules out assigning one
  // pipeline to another.
  const std::shared_ptr<ZORBatchCreator> batchCreator_;
  const std::shared_ptr<ZORBatchPurger> batchPurger_;
  const std::shared_ptr<ZORBatchTransmitter> batchTransmitter_;
};
