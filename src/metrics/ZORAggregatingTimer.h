#pragma once

#include <cstdint>

// One named timer of an event. Runs may overlap: each running run adds its full duration, so the
// total is the sum of the durations of all completed and running runs up to the last update. A
// run still in progress counts only up to the last start or stop, and no sample. Time is the
// current clock's wall time in milliseconds. Not locked: one thread at a time.
class ZORAggregatingTimer {
 public:
  // Starts one more run.
  void startTimer();
  // Ends one run; nothing when no run is in progress.
  void stopTimer();
  // Adds `value` milliseconds and `samples` completed samples, leaving runs in progress alone.
  void addTimeWithValue(double value, int64_t samples);

  int64_t numRunningTimers() const { return numRunningTimers_; }
  void setNumRunningTimers(int64_t value) { numRunningTimers_ = value; }
  int64_t totalSamplesCount() const { return totalSamplesCount_; }
  void setTotalSamplesCount(int64_t value) { totalSamplesCount_ = value; }
  double totalElapsedTime() const { return totalElapsedTime_; }
  void setTotalElapsedTime(double value) { totalElapsedTime_ = value; }
  int64_t lastUpdatedTime() const { return lastUpdatedTime_; }
  void setLastUpdatedTime(int64_t value) { lastUpdatedTime_ = value; }

 private:
  // Adds the time since the last update once for every run in progress.
  void accumulate(int64_t now);

  int64_t numRunningTimers_ = 0;
  int64_t totalSamplesCount_ = 0;
  double totalElapsedTime_ = 0;
  int64_t lastUpdatedTime_ = 0;
};
