#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace ui {

// What one web page may cost the machine: the memory of the web process that shows it, and the
// size of its main document. Past its memory the engine ends the page's process and the page is
// stopped with a message; a document that says it is larger than its share is not loaded, and
// the page says it is too large. Audio and video are streamed as they play, never held whole, so
// their length is not counted. Plain values; any thread.
//
//   ui::WebPageBudget budget = ui::WebPageBudget::forThisMachine();
//   if (budget.documentTooLarge(contentLength, mimeType)) refuse();
struct WebPageBudget {
  static constexpr uint64_t kMiB = 1024 * 1024;
  static constexpr uint64_t kLeastMemory = 512 * kMiB;
  static constexpr uint64_t kMostMemory = 1024 * kMiB;
  static constexpr uint64_t kDocumentBytes = 16 * kMiB;

  uint64_t memoryBytes = kMostMemory;
  uint64_t documentBytes = kDocumentBytes;

  // The budget on a machine of `physicalBytes` of memory: a quarter of it for a page's process,
  // at least kLeastMemory and at most kMostMemory.
  static WebPageBudget forMemory(uint64_t physicalBytes) {
    WebPageBudget budget;
    budget.memoryBytes = std::clamp(physicalBytes / 4, kLeastMemory, kMostMemory);
    return budget;
  }
  static WebPageBudget forThisMachine() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return WebPageBudget{};
    return forMemory(static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize));
  }

  // Whether a main document that announces `contentLength` bytes (0: it does not say) of
  // `mimeType` is over its share.
  bool documentTooLarge(uint64_t contentLength, const std::string& mimeType) const {
    if (documentBytes == 0 || contentLength <= documentBytes) return false;
    return mimeType.rfind("audio/", 0) != 0 && mimeType.rfind("video/", 0) != 0;
  }
};

}  // namespace ui
