#include "metrics/ZOREntryInbox.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Each entry in a chunk: ticket (uint64), priority (int32), user flag (1 byte), length (uint32),
// then the bytes.
constexpr size_t kTicketAt = 0;
constexpr size_t kPriorityAt = kTicketAt + sizeof(uint64_t);
constexpr size_t kUserAt = kPriorityAt + sizeof(int32_t);
constexpr size_t kLengthAt = kUserAt + 1;
constexpr size_t kHeaderBytes = kLengthAt + sizeof(uint32_t);
constexpr size_t kMaxSpareChunks = 2;

// Tells the processor this is a spin-wait loop.
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

template <typename T>
T readAt(const std::string& chunk, size_t offset) {
  T value;
  std::memcpy(&value, chunk.data() + offset, sizeof value);
  return value;
}

// Spreads recording threads over the shards: each thread keeps the index it first drew.
size_t shardOfThisThread(size_t shards) {
  static std::atomic<size_t> nextIndex{0};
  thread_local size_t index = nextIndex.fetch_add(1, std::memory_order_relaxed);
  return index % shards;
}

}  // namespace

void ZOREntryInbox::SpinLock::lock() {
  for (int attempt = 0;; ++attempt) {
    if (!locked_.load(std::memory_order_relaxed) &&
        !locked_.exchange(true, std::memory_order_acquire)) {
      return;
    }
    if (attempt < 4096) {
      cpuRelax();
    } else {
      std::this_thread::yield();
      attempt = 0;
    }
  }
}

ZOREntryInbox::ZOREntryInbox() = default;

bool ZOREntryInbox::append(int priority, bool userEntry, std::string_view metricEntryData) {
  const size_t needed = kHeaderBytes + metricEntryData.size();
  char header[kHeaderBytes];
  auto priority32 = static_cast<int32_t>(priority);
  auto length = static_cast<uint32_t>(metricEntryData.size());
  std::memcpy(header + kPriorityAt, &priority32, sizeof priority32);
  header[kUserAt] = userEntry ? 1 : 0;
  std::memcpy(header + kLengthAt, &length, sizeof length);

  Shard& shard = shards_[shardOfThisThread(kShards)];
  {
    std::lock_guard lock(shard.lock);
    if (shard.chunks.empty() ||
        shard.chunks.back().capacity() - shard.chunks.back().size() < needed) {
      std::string chunk;
      if (!shard.spare.empty()) {
        chunk = std::move(shard.spare.back());
        shard.spare.pop_back();
      }
      chunk.clear();
      chunk.reserve(std::max(kChunkBytes, needed));
      shard.chunks.push_back(std::move(chunk));
    }
    // The ticket is taken under the shard's lock, so a drain that has read the counter and then
    // taken this shard's lock finds every entry with a smaller ticket.
    uint64_t ticket = nextTicket_.fetch_add(1);
    std::memcpy(header + kTicketAt, &ticket, sizeof ticket);
    std::string& chunk = shard.chunks.back();
    chunk.append(header, kHeaderBytes);
    chunk.append(metricEntryData);
    shard.bytes.fetch_add(needed);
  }
  return !drainPending_.load() && !drainPending_.exchange(true);
}

size_t ZOREntryInbox::drain(const std::function<void(const Entry&)>& visit) {
  size_t visited = 0;
  for (;;) {
    size_t round = visitRound(visit);
    visited += round;
    bool holding = std::any_of(taken_.begin(), taken_.end(),
                               [](const Taken& taken) { return !taken.chunks.empty(); });
    if (round > 0 || holding) continue;
    // Empty: end the drain, unless an append slipped in before the flag went down and did not
    // schedule a new one (it saw the flag still up).
    drainPending_.store(false);
    if (shardsEmpty() || drainPending_.exchange(true)) return visited;
  }
}

size_t ZOREntryInbox::visitRound(const std::function<void(const Entry&)>& visit) {
  const uint64_t limit = nextTicket_.load();
  for (size_t i = 0; i < kShards; ++i) {
    // Every shard is locked, even one that looks empty: an append holding a ticket below the
    // limit may not have counted its bytes yet.
    Shard& shard = shards_[i];
    std::lock_guard lock(shard.lock);
    for (std::string& chunk : shard.chunks) taken_[i].chunks.push_back(std::move(chunk));
    shard.chunks.clear();
    shard.bytes.store(0);
  }
  std::array<Taken*, kShards> active;
  size_t activeCount = 0;
  for (Taken& taken : taken_) {
    if (taken.chunk < taken.chunks.size()) active[activeCount++] = &taken;
  }
  size_t visited = 0;
  for (;;) {
    // The shard whose next entry has the smallest ticket below the limit.
    Taken* next = nullptr;
    uint64_t nextTicket = limit;
    for (size_t a = 0; a < activeCount; ++a) {
      Taken& taken = *active[a];
      if (taken.chunk >= taken.chunks.size()) continue;
      auto ticket = readAt<uint64_t>(taken.chunks[taken.chunk], taken.offset + kTicketAt);
      if (ticket < nextTicket) {
        nextTicket = ticket;
        next = &taken;
      }
    }
    if (!next) break;
    const std::string& chunk = next->chunks[next->chunk];
    size_t at = next->offset;
    auto length = readAt<uint32_t>(chunk, at + kLengthAt);
    visit(Entry{readAt<int32_t>(chunk, at + kPriorityAt), chunk[at + kUserAt] != 0,
                std::string_view(chunk).substr(at + kHeaderBytes, length)});
    ++visited;
    next->offset = at + kHeaderBytes + length;
    if (next->offset >= chunk.size()) {
      ++next->chunk;
      next->offset = 0;
    }
  }
  // Give read chunks back to their shards for reuse.
  for (size_t i = 0; i < kShards; ++i) {
    Taken& taken = taken_[i];
    if (taken.chunk == 0) continue;
    std::vector<std::string> done(
        std::make_move_iterator(taken.chunks.begin()),
        std::make_move_iterator(taken.chunks.begin() + static_cast<std::ptrdiff_t>(taken.chunk)));
    taken.chunks.erase(taken.chunks.begin(),
                       taken.chunks.begin() + static_cast<std::ptrdiff_t>(taken.chunk));
    taken.chunk = 0;
    Shard& shard = shards_[i];
    std::lock_guard lock(shard.lock);
    for (std::string& chunk : done) {
      if (shard.spare.size() >= kMaxSpareChunks || chunk.capacity() > kChunkBytes) break;
      shard.spare.push_back(std::move(chunk));
    }
  }
  return visited;
}

bool ZOREntryInbox::shardsEmpty() const {
  return std::all_of(shards_.begin(), shards_.end(),
                     [](const Shard& shard) { return shard.bytes.load() == 0; });
}

size_t ZOREntryInbox::waitingBytes() const {
  size_t bytes = 0;
  for (const Shard& shard : shards_) bytes += shard.bytes.load();
  return bytes;
}
