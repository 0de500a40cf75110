#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "StandinServer.h"
#include "proto/DeviceMetricsMessage.0.2.pb.h"

namespace standin {

// The stand-in metrics service: it accepts POST "<base>/metricsBatch" uploads, checks the
// headers ("Content-type" "application/json", "x-codec-format" "ProtocolBuffers",
// "x-codec-version" "1.0" and one credential header), decodes the body as one
// metrics::MetricBatchMessage and keeps every upload with the status it was answered with.
// An upload that fails a check gets 400 (401 without a credential, 403 with the wrong one) and
// the problems as text; one that passes gets the next queued status, else the default status
// (200). Only the batches answered 200 count as stored. Any thread.
//
//   standin::StandinServer server;
//   standin::MetricsService metrics(server);
//   server.start();
//   setenv("ZUB_METRICS_URL", server.url("").c_str(), 1);   // the client appends the path
//   metrics.waitForBatches(1, 30);
//   std::printf("%s", metrics.text().c_str());
class MetricsService {
 public:
  static constexpr const char* kPath = "/metricsBatch";

  // One upload as received and checked.
  struct Upload {
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::vector<std::string> problems;                 // empty when the upload passed every check
    std::optional<metrics::MetricBatchMessage> batch;  // set when the body decoded
    int status = 0;                                    // what it was answered with

    // The first header of that name (any case), or "".
    std::string header(const std::string& name) const;
  };

  // Registers POST `basePath` + "/metricsBatch" on the server.
  explicit MetricsService(StandinServer& server, std::string basePath = "");

  // Answers every later upload that passes the checks with `status` (200 at first).
  void setStatus(int status);
  // Answers the next upload that passes the checks with `status`, before the default; queued
  // statuses are used in order.
  void enqueueStatus(int status);
  // The static credential an upload must carry in "x-credential-token"; without one, any
  // non-empty credential is accepted. An access token ("x-tnx-access-token") is accepted as
  // long as it is not empty.
  void setCredential(std::optional<std::string> credential);
  // Called with the text of each upload (see describe()) once it has been answered.
  void setPrinter(std::function<void(const std::string&)> printer);

  std::vector<Upload> uploads() const;
  // The batches answered 200, in the order received.
  std::vector<metrics::MetricBatchMessage> batches() const;
  // Every upload as text, one block each.
  std::string text() const;
  void clear();

  // Waits until `predicate` holds for the uploads answered so far, at most `limitSeconds`.
  bool waitUntil(const std::function<bool(const std::vector<Upload>&)>& predicate,
                 double limitSeconds) const;
  bool waitForUploads(size_t count, double limitSeconds) const;
  bool waitForBatches(size_t count, double limitSeconds) const;

  // Checks the headers and decodes the body, filling `problems` and `batch`.
  static void check(Upload& upload, const std::optional<std::string>& credential);
  // An upload as text: the request line, the status, the problems and the decoded batch.
  static std::string describe(const Upload& upload);

 private:
  std::string path_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<int> queued_;
  int defaultStatus_ = 200;
  std::optional<std::string> credential_;
  std::function<void(const std::string&)> printer_;
  std::vector<Upload> uploads_;
};

}  // namespace standin
