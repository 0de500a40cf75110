#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metrics/ZORBatchQueue.h"
#include "metrics/ZORPipelineConfiguration.h"

// A batch queue that keeps one file per batch, holding exactly the batch's bytes, in the
// directory named by the configuration's batchQueueDirectory inside the library directory, and
// reloads it when made again: names sort numerically (999 before 1000), the counts and byte
// total are rebuilt, and the limits are enforced at once (drops counted as usual).
//
// A file's name is its enqueue time in milliseconds since 1970; a second batch in the same
// millisecond gets "-1", "-2"... appended, so names stay unique, sort in enqueue order and still
// read as the enqueue time. A batch is written in full to a staging directory beside the batch
// directory (same file system) and then renamed in under a name that no file holds, so a
// reader of the directory never sees a partial file and no file is ever replaced. A batch whose
// write fails is not counted. The size of each listed file is kept, so totalBytes() stays exact
// even when a file vanishes; a head file that cannot be read is dropped with a log line by
// peek() (dequeue() removes it and returns nothing). Every file-system failure is logged.
//
// Any thread (see ZORBatchQueue).
class ZORPersistentBatchQueue : public ZORBatchQueue {
 public:
  // Loads what an earlier run left in the directory (created with its parents when missing).
  // `libraryDirectory` empty: platform::Paths::libraryDirectory().
  explicit ZORPersistentBatchQueue(std::shared_ptr<const ZORPipelineConfiguration> configuration,
                                   std::shared_ptr<ZORMetaMetricsCollector> collector = nullptr,
                                   std::filesystem::path libraryDirectory = {});

  void enqueueMetricBatchData(ZORData data) override;
  std::optional<ZORData> dequeue() override;
  std::optional<ZORData> peek() override;

  // The listed file names, oldest first.
  std::vector<std::string> filenameQueue();
  const std::shared_ptr<const ZORPipelineConfiguration>& pipelineConfiguration() const {
    return pipelineConfiguration_;
  }
  const std::filesystem::path& getBatchQueueDirectoryPath() const { return directory_; }
  std::filesystem::path getPathToMetricBatchFile(const std::string& filename) const {
    return directory_ / filename;
  }
  // Where batches are written before they are renamed into the batch directory.
  const std::filesystem::path& stagingDirectoryPath() const { return stagingDirectory_; }

  // Numeric string order: runs of digits compare by their value, other characters one by one.
  static bool filenameLess(std::string_view a, std::string_view b);
  // The leading decimal digits of `filename` as a number (0 when there are none; saturating).
  static int64_t timestampOfFilename(std::string_view filename);

 protected:
  bool dropOldest() override;

 private:
  struct BatchFile {
    std::string name;
    int64_t size = 0;
  };

  void loadPersistedFilenames();
  void removeStaleStagingFiles();
  // Writes `bytes` into the batch directory under a new unique name for `millis`; the name, or
  // nothing (logged) when it could not be written.
  std::optional<std::string> writeBatchFile(const std::string& bytes, int64_t millis);
  // Unlists the head and deletes its file. Hold lock_.
  BatchFile removeHead();

  const std::shared_ptr<const ZORPipelineConfiguration> pipelineConfiguration_;
  std::filesystem::path directory_;
  std::filesystem::path stagingDirectory_;
  std::deque<BatchFile> filenameQueue_;
  int64_t lastNameMillis_ = -1;  // the time of the newest name, and its suffix
  int64_t lastNameSuffix_ = 0;
};
