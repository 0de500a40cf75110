#pragma once

#include <memory>
#include <string>

#include "platform/DispatchQueue.h"

namespace platform {

// A queue whose tasks run in parallel on a pool of threads, started in order of queueing. The
// pool grows when every thread is busy (tasks may block, e.g. on a synchronous upload), up to
// `maxThreads`. Destruction runs what is still queued, then joins the threads. Any thread.
class ConcurrentQueue : public DispatchQueue, public std::enable_shared_from_this<ConcurrentQueue> {
  struct Private {};

 public:
  static std::shared_ptr<ConcurrentQueue> create(std::string label, int maxThreads = 64);
  ConcurrentQueue(Private, std::string label, int maxThreads);
  ~ConcurrentQueue() override;
  ConcurrentQueue(const ConcurrentQueue&) = delete;
  ConcurrentQueue& operator=(const ConcurrentQueue&) = delete;

  const std::string& label() const { return label_; }
  // Runs what is queued and joins the threads; tasks queued afterwards run at once on the
  // queueing thread. The destructor does the same.
  void shutDown();

  void async(Task task) override;
  void sync(Task task) override;
  TaskHandle after(double seconds, Task task) override;
  bool isCurrent() const override;
  void waitUntilIdle() override;

 private:
  struct Pool;

  std::string label_;
  std::shared_ptr<Pool> pool_;
};

}  // namespace platform
