/*
 * Reuses buffers last in, first out by moving them under one mutex; new ones are allocated outside
 * it.
 */
#include "metrics/ZORBatchBufferPool.h"

#include <utility>

ZORBatchBufferPool::ZORBatchBufferPool(size_t bufferBytes, size_t maxSpare)
    : bufferBytes_(bufferBytes), maxSpare_(maxSpare) {
  spare_.reserve(maxSpare_);
}

std::string ZORBatchBufferPool::take() {
  {
    std::lock_guard lock(mutex_);
    if (!spare_.empty()) {
      std::string buffer = std::move(spare_.back());
      spare_.pop_back();
      return buffer;
    }
  }
  std::string buffer;
  buffer.reserve(bufferBytes_);
  return buffer;
}

void ZORBatchBufferPool::give(std::string buffer) {
  // With bufferBytes_ at 1000, capacities from 1000 to 2000 are kept.
  if (buffer.capacity() < bufferBytes_ || buffer.capacity() > 2 * bufferBytes_) return;
  buffer.clear();
  std::lock_guard lock(mutex_);
  // A surplus buffer is freed with the parameter, after the lock is released.
  if (spare_.size() < maxSpare_) spare_.push_back(std::move(buffer));
}

size_t ZORBatchBufferPool::spareCount() {
  std::lock_guard lock(mutex_);
  return spare_.size();
}
