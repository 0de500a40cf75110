/*
 * Holds the limits of one decode and keeps the first reason to stop, so later calls to spent() or
 * beginScan() repeat it without reading the clock.
 */
#include "ui/DecodeBudget.h"

#include <time.h>

namespace ui {

// The deadline lies on the calling thread's processor clock, so spent() must be asked on the same
// thread; time spent blocked does not count.
DecodeBudget::DecodeBudget(double seconds, int maxScans,
                           std::shared_ptr<const DecodeCancellation> cancellation)
    : deadline_(threadSeconds() + seconds),
      maxScans_(maxScans),
      cancellation_(std::move(cancellation)) {}

double DecodeBudget::threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::optional<DecodeBudget::Reason> DecodeBudget::spent() {
  if (reason_) return reason_;
  // Tested before the time, so cancellation is the reason given when both apply.
  if (cancellation_ && cancellation_->isCancelled()) {
    reason_ = Reason::Cancelled;
  } else if (threadSeconds() > deadline_) {
    reason_ = Reason::Time;
  }
  return reason_;
}

std::optional<DecodeBudget::Reason> DecodeBudget::beginScan(int scan) {
  // With maxScans_ at 10, scan 10 may run and scan 11 stops the decode.
  if (!reason_ && scan > maxScans_) reason_ = Reason::Scans;
  return spent();
}

std::string DecodeBudget::describe(Reason reason) {
  switch (reason) {
    case Reason::Cancelled:
      return "decoding was cancelled";
    case Reason::Time:
      return "decoding took longer than its time limit";
    case Reason::Scans:
      return "the picture has more scans than allowed";
    case Reason::Memory:
      return "decoding needs more working memory than allowed";
  }
  return "decoding stopped";
}

}  // namespace ui
