// Fuzzes what the persistent metric batch queue reads back from disk: a batch directory holding
// any files under any names. The queue lists them in name order within its limits, counts exactly
// the bytes it lists, gives each batch back as it was written with its name's time, and still
// enqueues new batches under names no file holds.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "metrics/ZORLog.h"
#include "metrics/ZORMetaMetricsCollector.h"
#include "metrics/ZORPersistentBatchQueue.h"
#include "metrics/ZORPipelineConfiguration.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace {

// An input can write ten files of 1500 bytes each, 15000 bytes in all, so this limit and the entry
// limit below can both be exceeded and the queue must leave files out.
constexpr int64_t kCapacityBytes = 4096;
constexpr int64_t kMaxEntries = 6;

// Aborting rather than using assert keeps the checks in builds that define NDEBUG, and the fuzzer
// saves the input that led here.
void check(bool condition) {
  if (!condition) std::abort();
}

// The process id in the name keeps fuzzers that run side by side apart, which matters because each
// input starts by deleting the library. The path root and log settings changed here are
// process-wide, so the entry point calls this once, through a static.
fs::path scratchRoot() {
  fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  fs::path root = base / ("zub-fuzz-metrics-" + std::to_string(getpid()));
  fs::create_directories(root);
  platform::Paths::setRoot(root);
  platform::Log::setLevel(platform::LogLevel::Off);
  ZORLog::sharedInstance().setAllowedLogLevels(0);
  ZORLog::sharedInstance().setPersistentLogEnabled(false);
  return root;
}

std::shared_ptr<const ZORPipelineConfiguration> configuration() {
  // The directory name must match the one the entry point fills under the library, or the queue
  // would not see the files.
  return std::make_shared<const ZORPipelineConfiguration>(1, "METRICS_NORMAL", 1, 300000, 180000,
                                                          1000, 65536, kCapacityBytes, kMaxEntries,
                                                          604800000, 3600000, 600000);
}

// A name the directory can hold: one path component.
std::string fileName(std::string name) {
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  // Different inputs can end up as one name: both an empty string and ".." become "0".
  if (name.empty() || name == "." || name == "..") name = "0";
  return name.substr(0, 200);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path library = scratchRoot() / "library";
  static const auto collector = std::make_shared<ZORMetaMetricsCollector>();
  const fs::path directory = library / "METRICS_NORMAL";
  fs::remove_all(library);
  fs::create_directories(directory);

  FuzzedDataProvider input(data, size);
  std::map<std::string, std::string> files;
  const int count = input.ConsumeIntegralInRange(0, 10);
  for (int i = 0; i < count; ++i) {
    std::string name = fileName(input.ConsumeRandomLengthString(24));
    std::string bytes = input.ConsumeRandomLengthString(1500);
    std::ofstream(directory / name, std::ios::binary) << bytes;
    // A repeated name truncates the file and replaces the map entry alike, so the map holds what
    // is on disk.
    files[name] = bytes;
  }

  auto queue = std::make_shared<ZORPersistentBatchQueue>(configuration(), collector, library);
  std::vector<std::string> names = queue->filenameQueue();
  check(queue->numOfBatches() == static_cast<int64_t>(names.size()));
  check(queue->numOfBatches() <= kMaxEntries);
  check(queue->totalBytes() <= kCapacityBytes);
  int64_t listedBytes = 0;
  std::set<std::string> seen;
  for (size_t i = 0; i < names.size(); ++i) {
    check(files.count(names[i]) == 1);
    check(seen.insert(names[i]).second);
    listedBytes += static_cast<int64_t>(files[names[i]].size());
    // An ordering fit for sorting never puts a name before itself. The next check accepts
    // neighbours that tie, in either order.
    check(!ZORPersistentBatchQueue::filenameLess(names[i], names[i]));
    if (i > 0) check(!ZORPersistentBatchQueue::filenameLess(names[i], names[i - 1]));
  }
  check(queue->totalBytes() == listedBytes);

  // A new batch joins the listed ones under a fresh name.
  const std::string fresh = input.ConsumeRandomLengthString(500);
  queue->enqueueMetricBatchData(ZORData(fresh));
  std::vector<std::string> after = queue->filenameQueue();
  // With six batches listed already, the count stays within its limit only if an older one goes.
  // The new one must survive, so the loop below follows this second listing.
  check(!after.empty() && files.count(after.back()) == 0);
  check(queue->numOfBatches() <= kMaxEntries && queue->totalBytes() <= kCapacityBytes);

  for (const std::string& name : after) {
    // Peeking must leave the batch in place, since the dequeue below has to return the same bytes.
    std::optional<ZORData> head = queue->peek();
    check(head.has_value());
    const std::string& expected = name == after.back() ? fresh : files[name];
    check(head->bytes() == expected);
    if (name != after.back()) {
      check(head->timestamp() == ZORPersistentBatchQueue::timestampOfFilename(name));
    }
    std::optional<ZORData> taken = queue->dequeue();
    check(taken.has_value() && taken->bytes() == expected);
  }
  check(!queue->peek().has_value());
  check(queue->numOfBatches() == 0 && queue->totalBytes() == 0);
  return 0;
}
