#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/Task.h"

namespace platform {

enum class OperationPriority { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

// A queue of operations with priorities, run on threads of its own: at most
// `maxConcurrentOperations` at a time (1: one after the other). When a thread becomes free it
// takes the waiting operation of highest priority, the earliest added among equals.
// addOperation never blocks and may be called from inside the queue's own operations.
// Destruction runs the waiting operations, then joins the threads. Any thread.
//
//   platform::OperationQueue pipeline("METRICS_NORMAL");
//   pipeline.addOperation([this] { transmit(); });                              // normal
//   pipeline.addOperation([this] { enqueue(batch); }, platform::OperationPriority::High);
class OperationQueue {
 public:
  explicit OperationQueue(std::string name, int maxConcurrentOperations = 1);
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  const std::string& name() const { return name_; }

  void addOperation(Task task, OperationPriority priority = OperationPriority::Normal);
  // Operations waiting or running.
  size_t operationCount() const;
  // Drops the waiting operations (those running finish).
  void cancelAllOperations();
  // Returns once no operation is waiting or running. Never call it from inside the queue's own
  // operations (it returns at once there, with an error logged).
  void waitUntilAllOperationsAreFinished();
  // 0..1, kept for callers; the threads run at the system's normal priority.
  void setThreadPriority(double priority);
  double threadPriority() const;
  // True when called from one of this queue's operations.
  bool isCurrent() const;

 private:
  struct State;

  std::string name_;
  std::shared_ptr<State> state_;
};

}  // namespace platform
