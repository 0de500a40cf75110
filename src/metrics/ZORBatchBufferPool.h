#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// Spare byte buffers for a pipeline's running batches. A batch's entries take tens of kilobytes;
// making a fresh buffer for every batch, growing it entry by entry and freeing it on the
// pipeline's queue costs the recording threads reallocation copies and page faults while they
// hold the batch creator's lock, and lets the allocator hand the pages back to the system and
// fault them in again. A closed batch's buffer comes back here once the batch is encoded and the
// next running batch starts in it, its pages already in place.
//
//   ZORBatchBufferPool pool(70 * 1024, 2);
//   std::string buffer = pool.take();    // empty, with room for a whole batch
//   pool.give(std::move(buffer));        // kept for the next take(), or freed
//
// Any thread: take() and give() hold the pool's own lock for a few moves.
class ZORBatchBufferPool {
 public:
  // Buffers made by take() reserve `bufferBytes`; at most `maxSpare` given buffers are kept.
  ZORBatchBufferPool(size_t bufferBytes, size_t maxSpare);

  // An empty buffer: a kept one, else a new one with room for bufferBytes().
  std::string take();
  // Keeps `buffer`, emptied, for a later take() when fewer than maxSpare are kept and its room
  // is between bufferBytes() and twice that (a buffer grown by a huge entry is not kept); frees
  // it otherwise.
  void give(std::string buffer);

  size_t bufferBytes() const { return bufferBytes_; }
  size_t spareCount();

 private:
  const size_t bufferBytes_;
  const size_t maxSpare_;
  std::mutex mutex_;
  std::vector<std::string> spare_;
};
