#include "metrics/ZOREntryInbox.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Each entry in a chunk: priority (int32), user flag (1 byte), length (uint32), then the bytes.
constexpr size_t kHeaderBytes = sizeof(int32_t) + 1 + sizeof(uint32_t);
constexpr size_t kMaxSpareChunks = 8;

// Tells the processor this is a spin-wait loop.
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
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

bool ZOREntryInbox::append(int priority, bool userEntry, std::string_view metricEntryData) {
  const size_t needed = kHeaderBytes + metricEntryData.size();
  char header[kHeaderBytes];
  auto priority32 = static_cast<int32_t>(priority);
  auto length = static_cast<uint32_t>(metricEntryData.size());
  std::memcpy(header, &priority32, sizeof priority32);
  header[sizeof priority32] = userEntry ? 1 : 0;
  std::memcpy(header + sizeof priority32 + 1, &length, sizeof length);

  std::lock_guard lock(mutex_);
  if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < needed) {
    std::string chunk;
    if (!spare_.empty()) {
      chunk = std::move(spare_.back());
      spare_.pop_back();
    }
    chunk.clear();
    chunk.reserve(std::max(kChunkBytes, needed));
    chunks_.push_back(std::move(chunk));
  }
  std::string& chunk = chunks_.back();
  chunk.append(header, kHeaderBytes);
  chunk.append(metricEntryData);
  waitingBytes_ += needed;
  if (drainPending_) return false;
  drainPending_ = true;
  return true;
}

size_t ZOREntryInbox::drain(const std::function<void(const Entry&)>& visit) {
  size_t visited = 0;
  while (size_t round = visitRound(visit)) visited += round;
  return visited;
}

size_t ZOREntryInbox::visitRound(const std::function<void(const Entry&)>& visit) {
  std::vector<std::string> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(chunks_);
    waitingBytes_ = 0;
    // Found empty under the lock: the drain ends, and the next append asks for a new one.
    if (taken.empty()) {
      drainPending_ = false;
      return 0;
    }
  }
  size_t visited = 0;
  for (const std::string& chunk : taken) {
    size_t offset = 0;
    while (offset + kHeaderBytes <= chunk.size()) {
      int32_t priority;
      uint32_t length;
      std::memcpy(&priority, chunk.data() + offset, sizeof priority);
      bool userEntry = chunk[offset + sizeof priority] != 0;
      std::memcpy(&length, chunk.data() + offset + sizeof priority + 1, sizeof length);
      offset += kHeaderBytes;
      visit(Entry{priority, userEntry, std::string_view(chunk).substr(offset, length)});
      offset += length;
      ++visited;
    }
  }
  std::lock_guard lock(mutex_);
  for (std::string& chunk : taken) {
    if (spare_.size() >= kMaxSpareChunks || chunk.capacity() > kChunkBytes) break;
    spare_.push_back(std::move(chunk));
  }
  return visited;
}

size_t ZOREntryInbox::waitingBytes() {
  std::lock_guard lock(mutex_);
  return waitingBytes_;
}
