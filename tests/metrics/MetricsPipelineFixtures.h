#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "metrics/ZORBatchQueue.h"
#include "metrics/ZORBatchQueueObserver.h"
#include "metrics/ZORLog.h"
#include "metrics/ZORMetaMetricsCollector.h"
#include "metrics/ZORMetricEvent.h"
#include "metrics/ZORPipelineConfiguration.h"

namespace pipelinetest {

// A pipeline configuration with the library's normal-priority values, any of which a test
// changes.
struct Config {
  int batchQueueType = 1;
  std::string directory = "METRICS_NORMAL";
  int64_t maxBatchOpenTimeMillis = 300000;
  int64_t checkBatchOpenTimeMillis = 180000;
  int64_t maxNumEntriesPerBatch = 1000;
  int64_t maxSizePerBatchBytes = 65536;
  int64_t maxBatchQueueCapacityBytes = 1048576;
  int64_t maxBatchQueueEntries = 1000;
  int64_t expiryTimeMillis = 604800000;
  int64_t purgePeriodMillis = 3600000;

  std::shared_ptr<const ZORPipelineConfiguration> make() const {
    return std::make_shared<const ZORPipelineConfiguration>(
        batchQueueType, directory, 1, maxBatchOpenTimeMillis, checkBatchOpenTimeMillis,
        maxNumEntriesPerBatch, maxSizePerBatchBytes, maxBatchQueueCapacityBytes,
        maxBatchQueueEntries, expiryTimeMillis, purgePeriodMillis, 600000);
  }
};

// Value of a counter (or a timer's total) in the collector's event; 0 when absent.
inline double counter(const ZORMetaMetricsCollector& collector, std::string_view name) {
  for (const ZORDataPoint& point : collector.metricEvent()->dataPoints()) {
    if (point.name() == name && point.value()) return std::stod(*point.value());
  }
  return 0;
}

// Samples of a timer in the collector's event; 0 when absent.
inline int64_t samples(const ZORMetaMetricsCollector& collector, std::string_view name) {
  for (const ZORDataPoint& point : collector.metricEvent()->dataPoints()) {
    if (point.name() == name) return point.samples();
  }
  return 0;
}

// Records every count change of a queue.
class CountRecorder : public ZORBatchQueueObserver {
 public:
  void numOfBatchesChanged(ZORBatchQueue&, int64_t oldValue, int64_t newValue) override {
    std::lock_guard lock(mutex_);
    changes_.emplace_back(oldValue, newValue);
  }
  std::vector<std::pair<int64_t, int64_t>> changes() {
    std::lock_guard lock(mutex_);
    return changes_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<int64_t, int64_t>> changes_;
};

// Captures the shared metrics log's console lines while it lives.
class LogCapture {
 public:
  LogCapture() {
    ZORLog::sharedInstance().setConsoleWriter([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { ZORLog::sharedInstance().setConsoleWriter({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Lines containing `text`.
  size_t count(std::string_view text) {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const std::string& line : lines_) n += line.find(text) != std::string::npos;
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace pipelinetest
