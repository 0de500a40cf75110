#pragma once

#include <memory>
#include <string>

#include "platform/DispatchQueue.h"

namespace platform {

// A queue with one worker thread of its own: tasks run one at a time in the order they were
// queued. Destruction runs what is still queued, then joins the thread (when the last reference
// goes from one of its own tasks, the thread finishes the queue and ends on its own). Any thread.
//
//   auto storage = platform::SerialQueue::create("storage");
//   storage->async([record] { record->save(); });
//   storage->after(2.0, platform::weakCall(weak_from_this(), &Poller::poll));
class SerialQueue : public DispatchQueue, public std::enable_shared_from_this<SerialQueue> {
  struct Private {};

 public:
  static std::shared_ptr<SerialQueue> create(std::string label);
  SerialQueue(Private, std::string label);
  ~SerialQueue() override;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const { return label_; }

  void async(Task task) override;
  void sync(Task task) override;
  TaskHandle after(double seconds, Task task) override;
  bool isCurrent() const override;
  void waitUntilIdle() override;

 private:
  struct Worker;

  std::string label_;
  std::shared_ptr<Worker> worker_;
};

}  // namespace platform
