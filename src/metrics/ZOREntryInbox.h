#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Recorded entries on their way from the recording threads to the engine's serial queue, each
// already encoded (a serialised MetricEntryMessage) with its priority. Entries are packed one
// after the other into large byte chunks, so recording one costs a copy of its bytes under a
// short lock: no allocation per entry, no operation per entry, and never a wait for the engine.
// The engine takes everything at once and hands the entries on in the order they were appended.
//
//   if (inbox.append(priority, true, bytes)) scheduleDrain();   // recording thread
//   inbox.drain([](const ZOREntryInbox::Entry& entry) { ... });  // engine queue
//
// Any thread.
class ZOREntryInbox {
 public:
  struct Entry {
    int priority;
    // False for the library's own counters (program "MetricsService", source "RecordMetric").
    bool userEntry;
    std::string_view metricEntryData;
  };

  // Appends one entry. True when the inbox was empty and no drain had been asked for since: the
  // caller then schedules one drain (later appends ride on it until it takes them).
  bool append(int priority, bool userEntry, std::string_view metricEntryData);
  // Takes every entry appended so far and calls `visit` for each, oldest first, outside the
  // lock (appends made meanwhile wait for the next drain). Returns the number visited.
  size_t drain(const std::function<void(const Entry&)>& visit);
  // Bytes held by waiting entries.
  size_t waitingBytes();

 private:
  static constexpr size_t kChunkBytes = 256 * 1024;

  std::mutex mutex_;
  std::vector<std::string> chunks_;
  // Emptied chunks kept for reuse, so a steady stream allocates nothing.
  std::vector<std::string> spare_;
  size_t waitingBytes_ = 0;
  bool drainPending_ = false;
};
