#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Recorded entries on their way from the recording threads to the engine's serial queue, each
// already encoded (a serialised MetricEntryMessage) with its priority. Entries are packed one
// after the other into large byte chunks, so recording one costs a copy of its bytes under a
// short lock: no allocation per entry, no operation per entry, and never a wait for the engine.
// The engine takes everything at once and hands the entries on in the order they were appended;
// one drain goes on while entries keep coming, so a burst schedules one engine operation.
//
//   if (inbox.append(priority, true, bytes)) scheduleDrain();   // recording thread
//   inbox.drain([](const ZOREntryInbox::Entry& entry) { ... });  // engine queue
//
// append: any thread. drain: one thread at a time.
class ZOREntryInbox {
 public:
  struct Entry {
    int priority;
    // False for the library's own counters (program "MetricsService", source "RecordMetric").
    bool userEntry;
    std::string_view metricEntryData;
  };

  // Appends one entry. True when no drain is under way: the caller then schedules one drain,
  // which goes on until it finds the inbox empty (later appends ride on it).
  bool append(int priority, bool userEntry, std::string_view metricEntryData);
  // Calls `visit` for every entry appended before and while it runs, oldest first, outside the
  // lock, until the inbox is empty; ends the drain. Returns the number visited. One thread at a
  // time (the engine's serial queue).
  size_t drain(const std::function<void(const Entry&)>& visit);
  // Bytes held by waiting entries.
  size_t waitingBytes();

 private:
  static constexpr size_t kChunkBytes = 256 * 1024;

  // Held for the copy of one entry's bytes: spins, and yields its time slice only when the
  // holder seems to have been descheduled.
  class SpinLock {
   public:
    void lock();
    void unlock() { locked_.store(false, std::memory_order_release); }

   private:
    std::atomic<bool> locked_{false};
  };

  // Takes the waiting chunks and visits their entries; 0 when there were none.
  size_t visitRound(const std::function<void(const Entry&)>& visit);

  SpinLock mutex_;
  std::vector<std::string> chunks_;
  // Emptied chunks kept for reuse, so a steady stream allocates nothing.
  std::vector<std::string> spare_;
  size_t waitingBytes_ = 0;
  bool drainPending_ = false;
};
