#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Task.h"
#include "ui/AccessibleKeyEvent.h"

namespace ui {

// Holds what a key does in the window until the screen readers have said whether they take the
// key, as a screen reader's own commands must never reach the application. The window system
// reports each key (keyArrived) before the key and text events it makes; those events (handle)
// wait behind the key's verdict, then run, or are dropped when a screen reader consumed the key.
// Keys keep their order: a key's events run only after those of every key before it. Every key
// is offered, once, in the order the keys came, and only once the key before it has been
// answered (its verdict, or the asker's own time-out), so that a screen reader slow to answer
// takes its keys one at a time, as it would from a toolkit that waits, and never misses one.
// Events that arrive while no key waits run at once, so with no screen reader listening (an
// answer given at once) nothing is held. However many keys wait behind a slow answer, none is
// held longer than the hold limit after it came: past it the key counts as not consumed and what
// it made runs (a late verdict changes nothing), though the key is still offered in its turn.
// Main loop only.
//
//   auto keys = KeyVerdictQueue::create([bridge](auto& key, auto verdict) {
//     bridge->offerKey(key, std::move(verdict));
//   });
//   keys->keyArrived(key);                   // from the window system's raw key event
//   keys->handle([&] { window->typeText(text); });   // from the text it makes
class KeyVerdictQueue : public std::enable_shared_from_this<KeyVerdictQueue> {
 public:
  // Asks whether a screen reader consumes `key`; calls `verdict` exactly once, now or later.
  using Ask = std::function<void(const AccessibleKeyEvent& key,
                                 std::function<void(bool consumed)> verdict)>;

  // The longest a key's events wait for its verdict, counted from the key's arrival, in seconds.
  static constexpr double kHoldLimit = 3.0;

  // With no `ask`, no key is ever held.
  static std::shared_ptr<KeyVerdictQueue> create(Ask ask, double holdLimit = kHoldLimit);
  ~KeyVerdictQueue();
  KeyVerdictQueue(const KeyVerdictQueue&) = delete;
  KeyVerdictQueue& operator=(const KeyVerdictQueue&) = delete;

  // A key the window system reports; what follows belongs to it until the next key.
  void keyArrived(const AccessibleKeyEvent& key);
  // Something the last key made: runs now, later (after the verdicts it waits for), or never
  // (its key was consumed).
  void handle(std::function<void()> action);
  // Whether some key still waits for its verdict.
  bool isWaiting() const;

 private:
  KeyVerdictQueue(Ask ask, double holdLimit) : ask_(std::move(ask)), holdLimit_(holdLimit) {}
  struct Key {
    uint64_t serial = 0;
    double deadline = 0;  // Clock time past which it is not held
    AccessibleKeyEvent event;
    std::optional<bool> consumed;
    std::vector<std::function<void()>> actions;
  };
  // Offers the oldest key not yet offered, unless one is being offered.
  void askNext();
  void answered(uint64_t serial, bool consumed);
  void settle(uint64_t serial, bool consumed);
  // Runs or drops what every decided key at the front holds.
  void release();
  // Gives the keys held past their deadline their verdict (not consumed), and waits for the next.
  void expire();
  void scheduleExpiry();

  Ask ask_;
  double holdLimit_;
  // The keys whose events are held, oldest first; the last key stays while it is the newest, so
  // that events it makes after its verdict are judged by it too.
  std::deque<Key> keys_;
  // The keys not yet offered, oldest first (some may have been let through already).
  std::deque<std::pair<uint64_t, AccessibleKeyEvent>> toOffer_;
  uint64_t nextSerial_ = 1;
  uint64_t asking_ = 0;  // the key being offered, or 0
  bool releasing_ = false;
  bool offering_ = false;
  platform::TaskHandle expiry_;
  double expiryDeadline_ = 0;
};

}  // namespace ui
