#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ui {

// Lets one picture be cancelled from another thread. Any thread.
//
//   auto token = std::make_shared<DecodeCancellation>();
//   pool->async([token, data] { ImageDecoder::decode(data, limits, {.cancellation = token}); });
//   token->cancel();   // the decode stops at its next row
class DecodeCancellation {
 public:
  void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> cancelled_{false};
};

// What decoding one picture may spend, watched while it runs: processor time of the decoding
// thread, scans of a progressive JPEG, and working memory beside the bitmap it makes; and whether
// it was cancelled. The decoders ask spent() between rows (and between scans), and stop with the
// reason it gives. One decode, one thread.
//
//   DecodeBudget budget(limits.maxSeconds, limits.maxScans, cancellation);
//   for (int y = 0; y < height; ++y) {
//     if (auto reason = budget.spent()) return fail(*reason);
//     ...
//   }
class DecodeBudget {
 public:
  enum class Reason { Cancelled, Time, Scans, Memory };

  // `seconds` of processor time from now; `maxScans` scans; `cancellation` may be nullptr.
  DecodeBudget(double seconds, int maxScans,
               std::shared_ptr<const DecodeCancellation> cancellation);

  // Why the decode must stop now, or nothing while it may go on.
  std::optional<Reason> spent();
  // Notes that the decoder has begun its scan number `scan` (1 for the first).
  std::optional<Reason> beginScan(int scan);
  // Stops the decode for `reason` (the first reason given stays).
  void stop(Reason reason) {
    if (!reason_) reason_ = reason;
  }
  // Why the decode was stopped, once spent() or beginScan() gave a reason.
  std::optional<Reason> reason() const { return reason_; }

  static std::string describe(Reason reason);

 private:
  static double threadSeconds();

  double deadline_;
  int maxScans_;
  std::shared_ptr<const DecodeCancellation> cancellation_;
  std::optional<Reason> reason_;
};

}  // namespace ui
