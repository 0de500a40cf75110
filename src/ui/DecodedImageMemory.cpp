/*
 * Counts the bytes of decoded images in two process-wide atomics, the current total and its peak.
 * A tracked surface carries its size with it and gives it back when destroyed, while Working holds
 * its share for its own lifetime. Relaxed ordering is enough because the counters guard no other
 * data.
 */
#include "ui/DecodedImageMemory.h"

#include <atomic>
#include <cstdint>

namespace ui {
namespace {

std::atomic<size_t> current{0};
std::atomic<size_t> peak{0};
// Cairo tells user data apart by the key's address, so its contents do not matter.
const cairo_user_data_key_t kTrackedKey{};

}  // namespace

void DecodedImageMemory::add(size_t bytes) {
  size_t now = current.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  size_t seen = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once this total is stored or another thread's
  // peak is at least as high.
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

void DecodedImageMemory::remove(size_t bytes) {
  current.fetch_sub(bytes, std::memory_order_relaxed);
}

void DecodedImageMemory::trackSurface(cairo_surface_t* surface) {
  if (surface == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return;
  size_t bytes = static_cast<size_t>(cairo_image_surface_get_stride(surface)) *
                 static_cast<size_t>(cairo_image_surface_get_height(surface));
  add(bytes);
  // The size travels in the key's data pointer; nothing is allocated for it.
  auto release = [](void* data) { remove(static_cast<size_t>(reinterpret_cast<uintptr_t>(data))); };
  if (cairo_surface_set_user_data(surface, &kTrackedKey, reinterpret_cast<void*>(bytes), release) !=
      CAIRO_STATUS_SUCCESS) {
    // Cairo does not call release when attaching fails, so the bytes are taken off here.
    remove(bytes);
  }
}

size_t DecodedImageMemory::currentBytes() { return current.load(std::memory_order_relaxed); }
size_t DecodedImageMemory::peakBytes() { return peak.load(std::memory_order_relaxed); }
void DecodedImageMemory::resetPeak() { peak.store(currentBytes(), std::memory_order_relaxed); }

DecodedImageMemory::Working::Working(size_t bytes) : bytes_(bytes) { add(bytes_); }
DecodedImageMemory::Working::~Working() { remove(bytes_); }

void DecodedImageMemory::Working::resize(size_t bytes) {
  // Added before the old size is removed, so the peak counts both: going from 10 to 30 bytes
  // reaches 40 for a moment.
  add(bytes);
  remove(bytes_);
  bytes_ = bytes;
}

}  // namespace ui
