#pragma once

#include <atomic>

// The latest reachability of the answer service's host, as the application's poller last saw
// it: 0 not reachable, 1 Wi-Fi, 2 WWAN. The one value of the process: the poller writes it;
// the application delegate's networkStatus, waiting texts and metrics read it. Starts as 0
// (not reachable) until the first poll says otherwise. Any thread, no lock.
class ZubNetworkStatus {
 public:
  static int current() { return status().load(std::memory_order_relaxed); }
  static void setCurrent(int value) { status().store(value, std::memory_order_relaxed); }

 private:
  static std::atomic<int>& status() {
    static std::atomic<int> value{0};
    return value;
  }
};
