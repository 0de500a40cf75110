#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Recorded entries on their way from the recording threads to the engine's serial queue, each
// already encoded (a serialised MetricEntryMessage) with its priority. Entries are packed one
// after the other into large byte chunks, so recording one costs a copy of its bytes: no
// allocation per entry, no operation per entry, and never a wait for the engine.
//
// Recording threads are spread over several shards, each with its own short lock, so they do
// not queue behind one another; every entry takes a ticket from one counter under its shard's
// lock, and the engine hands entries on in ticket order, which is the order of the record calls.
//
//   if (inbox.append(priority, true, bytes)) scheduleDrain();   // recording thread
//   inbox.drain([](const ZOREntryInbox::Entry& entry) { ... });  // the engine's queue
//
// append: any thread. drain: one thread at a time (the engine's serial queue).
class ZOREntryInbox {
 public:
  struct Entry {
    int priority;
    // False for the library's own counters (program "MetricsService", source "RecordMetric").
    bool userEntry;
    std::string_view metricEntryData;
  };

  ZOREntryInbox();
  ZOREntryInbox(const ZOREntryInbox&) = delete;
  ZOREntryInbox& operator=(const ZOREntryInbox&) = delete;

  // Appends one entry. True when no drain is under way: the caller then schedules one drain,
  // which goes on until it finds the inbox empty (later appends ride on it).
  bool append(int priority, bool userEntry, std::string_view metricEntryData);
  // Calls `visit` for every entry appended before and while it runs, in the order of their
  // appends, until the inbox is empty; ends the drain. Returns the number visited.
  size_t drain(const std::function<void(const Entry&)>& visit);
  // Bytes of entries appended and not yet taken by a drain.
  size_t waitingBytes() const;

 private:
  static constexpr size_t kShards = 8;
  static constexpr size_t kChunkBytes = 64 * 1024;

  // A lock held for the copy of one entry's bytes: spins, and yields its time slice only when
  // the holder seems to have been descheduled.
  class SpinLock {
   public:
    void lock();
    void unlock() { locked_.store(false, std::memory_order_release); }

   private:
    std::atomic<bool> locked_{false};
  };

  struct alignas(64) Shard {
    SpinLock lock;
    std::vector<std::string> chunks;
    std::vector<std::string> spare;
    std::atomic<size_t> bytes{0};
  };

  // The drain's own view of one shard: chunks taken and how far they are read.
  struct Taken {
    std::vector<std::string> chunks;
    size_t chunk = 0;
    size_t offset = 0;
  };

  // Takes every shard's chunks, then visits, in ticket order, the entries whose ticket is below
  // the counter read before taking (later ones may still have gaps: they wait for the next round).
  size_t visitRound(const std::function<void(const Entry&)>& visit);
  bool shardsEmpty() const;

  std::array<Shard, kShards> shards_;
  std::array<Taken, kShards> taken_;
  alignas(64) std::atomic<uint64_t> nextTicket_{0};
  alignas(64) std::atomic<bool> drainPending_{false};
};
