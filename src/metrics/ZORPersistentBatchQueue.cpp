/*
 * Stores encoded batches as one file apiece, named by the time in milliseconds plus a suffix when
 * needed, and mirrors them in filenameQueue_ with the oldest at the front. Construction loads and
 * trims what an earlier run left; enqueueing writes a staging file, renames it into place, trims
 * older batches and appends the name; dequeue and peek read from the front. The batch count and
 * byte total must change together with the list, so removals go through removeHead. The list, the
 * totals and the last used name are shared state under lock_.
 */
#include "metrics/ZORPersistentBatchQueue.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include "metrics/ZORLog.h"
#include "metrics/ZORUtils.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace {

// A second batch in one millisecond tries this many suffixes before giving up.
constexpr int64_t kMaxNameAttempts = 100000;

// Unlike std::isdigit, this ignores the locale and is defined for negative char values.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The text of the digit run starting at `i` without leading zeros; `i` moves past the run.
std::string_view digitRun(std::string_view text, size_t& i) {
  // The result is a view into `text`, so it is valid only as long as the caller's characters are.
  size_t start = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  std::string_view run = text.substr(start, i - start);
  size_t firstNonZero = run.find_first_not_of('0');
  // "007" gives "7", and "000" gives an empty view, which is shorter than any other run and so
  // sorts zero first.
  return firstNonZero == std::string_view::npos ? std::string_view() : run.substr(firstNonZero);
}

// A batch-queue directory name must be one plain path component: anything else could make the
// queue load, and later delete, files that are not batches.
bool isPlainComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// On failure errno is left as write set it, and the caller reports it.
bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write may accept fewer bytes than asked, so the loop continues from where it stopped.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // A signal arrived before anything was written; the same range is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Moves `from` to `to` unless `to` exists. 0, or the errno (EEXIST when the name is taken).
int renameNoReplace(const fs::path& from, const fs::path& to) {
  // The kernel tests for the name and renames in one step, so a file that appears in between
  // cannot be overwritten.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these two errors lead to the fallback; others, EEXIST among them, are the answer.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a hard link also refuses an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  // The unlink result does not matter: the batch already has its final name, and a leftover
  // staging name is removed at the next load.
  return 0;
}

}  // namespace

// The configuration must not be null, since its directory name is read at once.
ZORPersistentBatchQueue::ZORPersistentBatchQueue(
    std::shared_ptr<const ZORPipelineConfiguration> configuration,
    std::shared_ptr<ZORMetaMetricsCollector> collector, fs::path libraryDirectory)
    : ZORBatchQueue(std::move(collector)), pipelineConfiguration_(std::move(configuration)) {
  if (libraryDirectory.empty()) libraryDirectory = platform::Paths::libraryDirectory();
  const std::string& name = pipelineConfiguration_->batchQueueDirectory();
  if (isPlainComponent(name)) {
    directory_ = libraryDirectory / name;
    // For the name "q" this gives ".q.staging" beside "q". Being outside the batch directory,
    // half-written files are never listed as batches; having the same parent, they can normally be
    // renamed into it without copying.
    std::string staging(".");
    staging.append(name).append(".staging");
    stagingDirectory_ = libraryDirectory / staging;
  } else {
    // Both paths stay empty here, and loading and writing test for that.
    ZORLog::errorWithFormat(
        "ZORPersistentBatchQueue::initWithPipelineConfiguration Batch queue directory \"%s\" is "
        "not a plain directory name; batches cannot be stored.",
        name.c_str());
  }
  std::lock_guard lock(lock_);
  loadPersistedFilenames();
  // The files found may exceed the limits configured now, so the queue is trimmed before its first
  // use.
  trimQueueToCapacity(pipelineConfiguration_->maxBatchQueueCapacityBytes(),
                      pipelineConfiguration_->maxBatchQueueEntries());
}

void ZORPersistentBatchQueue::loadPersistedFilenames() {
  if (directory_.empty()) return;
  std::error_code error;
  if (!fs::is_directory(directory_, error)) {
    if (!platform::Paths::ensureDirectory(directory_)) {
      ZORLog::errorWithFormat("ZORPersistentBatchQueue::loadPersistedFilenames Could not create %s",
                              directory_.c_str());
    }
    // There was no directory until now, so there is nothing to load.
    return;
  }
  // A file still in staging belongs to a write that never finished, so it is deleted rather than
  // loaded.
  removeStaleStagingFiles();
  std::vector<BatchFile> files;
  fs::directory_iterator it(directory_, error);
  if (error) {
    ZORLog::errorWithFormat("ZORPersistentBatchQueue::loadPersistedFilenames Could not list %s: %s",
                            directory_.c_str(), error.message().c_str());
    return;
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops and the error
  // is reported after it; the files found so far are kept.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    std::error_code entryError;
    // symlink_status does not follow links, so a link to a regular file is skipped too, and
    // neither counted nor later deleted.
    if (it->symlink_status(entryError).type() != fs::file_type::regular) {
      ZORLog::warnWithFormat(
          "ZORPersistentBatchQueue::loadPersistedFilenames Ignoring %s: not a regular file.",
          it->path().filename().c_str());
      continue;
    }
    uintmax_t size = it->file_size(entryError);
    if (entryError) {
      ZORLog::warnWithFormat("ZORPersistentBatchQueue::loadPersistedFilenames Ignoring %s: %s",
                             it->path().filename().c_str(), entryError.message().c_str());
      continue;
    }
    // The size is remembered because removal subtracts this same number, which keeps the total
    // balanced even if the file changes meanwhile.
    files.push_back({it->path().filename().string(), static_cast<int64_t>(size)});
  }
  if (error) {
    ZORLog::errorWithFormat(
        "ZORPersistentBatchQueue::loadPersistedFilenames Listing %s stopped early: %s",
        directory_.c_str(), error.message().c_str());
  }
  // A directory is listed in no particular order; sorting by the numbers in the names puts the
  // oldest first.
  std::sort(files.begin(), files.end(),
            [](const BatchFile& a, const BatchFile& b) { return filenameLess(a.name, b.name); });
  for (BatchFile& file : files) {
    changeNumOfBatches(1);
    changeTotalBytes(file.size);
    filenameQueue_.push_back(std::move(file));
  }
  if (!filenameQueue_.empty()) {
    // New names of the newest loaded millisecond continue after its suffixes.
    const std::string& newest = filenameQueue_.back().name;
    lastNameMillis_ = timestampOfFilename(newest);
    size_t dash = newest.find('-');
    // For "1700-3" the time is 1700 and the suffix 3, so another batch in millisecond 1700 starts
    // at "1700-4". A name without a dash counts as suffix 0.
    lastNameSuffix_ = dash == std::string::npos
                          ? 0
                          : timestampOfFilename(std::string_view(newest).substr(dash + 1));
  }
}

void ZORPersistentBatchQueue::removeStaleStagingFiles() {
  std::error_code error;
  if (!fs::is_directory(stagingDirectory_, error)) return;
  for (fs::directory_iterator it(stagingDirectory_, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code ignored;
    // A file that cannot be removed is left for the next load to try again.
    fs::remove(it->path(), ignored);
  }
}

void ZORPersistentBatchQueue::enqueueMetricBatchData(ZORData data) {
  std::lock_guard lock(lock_);
  auto length = static_cast<int64_t>(data.length());
  // Such a batch would not fit even in an empty queue. Testing this first keeps older batches from
  // being trimmed to make room in vain.
  if (length > pipelineConfiguration_->maxBatchQueueCapacityBytes()) {
    ZORLog::warnWithFormat(
        "ZORPersistentBatchQueue::enqueueMetricBatchData Encoded metric batch is bigger than max "
        "batch queue capacity!");
    return;
  }
  std::optional<std::string> name = writeBatchFile(data.bytes(), ZORUtils::currentTimeMillis());
  if (!name) return;  // logged; nothing counted
  // Counting comes before trimming so that the limits are applied to a total that includes the new
  // batch.
  changeNumOfBatches(1);
  changeTotalBytes(length);
  // The new batch is counted but not listed yet, so trimming drops only older batches.
  trimQueueToCapacity(pipelineConfiguration_->maxBatchQueueCapacityBytes(),
                      pipelineConfiguration_->maxBatchQueueEntries());
  // Batches are appended in order of arrival. If the clock was set back, the next load, which
  // sorts by name, may order them differently.
  filenameQueue_.push_back({std::move(*name), length});
}

std::optional<std::string> ZORPersistentBatchQueue::writeBatchFile(const std::string& bytes,
                                                                   int64_t millis) {
  if (directory_.empty()) {
    ZORLog::errorWithFormat(
        "ZORPersistentBatchQueue::enqueueMetricBatchData No batch directory; batch dropped.");
    return std::nullopt;
  }
  std::error_code error;
  for (const fs::path& dir : {directory_, stagingDirectory_}) {
    if (!platform::Paths::ensureDirectory(dir)) {
      ZORLog::errorWithFormat(
          "ZORPersistentBatchQueue::enqueueMetricBatchData Could not create %s; batch dropped.",
          dir.c_str());
      return std::nullopt;
    }
  }
  std::string temp = (stagingDirectory_ / "batch-XXXXXX").string();
  // mkstemp creates a file with a unique name and writes that name over the X characters, so
  // `temp` holds the real path afterwards.
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    ZORLog::errorWithFormat(
        "ZORPersistentBatchQueue::enqueueMetricBatchData Could not create a file in %s: %s; "
        "batch dropped.",
        stagingDirectory_.c_str(), std::strerror(errno));
    return std::nullopt;
  }
  // The data is flushed before the rename; otherwise a crash could leave a final name on a file
  // whose contents never reached the disk.
  bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
  // Saved now because close and unlink may overwrite errno.
  int writeErrno = errno;
  // A failed close also means the batch may be incomplete, but an earlier write error keeps
  // precedence in the report.
  if (::close(fd) != 0 && written) {
    written = false;
    writeErrno = errno;
  }
  if (!written) {
    ::unlink(temp.c_str());
    ZORLog::errorWithFormat(
        "ZORPersistentBatchQueue::enqueueMetricBatchData Could not write a batch of %zu bytes: "
        "%s; batch dropped.",
        bytes.size(), std::strerror(writeErrno));
    return std::nullopt;
  }

  // A negative time would put a minus sign first, and the name would then read back as time 0.
  millis = std::max<int64_t>(millis, 0);
  // After "1700-2" another batch at 1700 starts with suffix 3 instead of probing names known to be
  // taken; a different millisecond starts at 0.
  int64_t suffix = millis == lastNameMillis_ ? lastNameSuffix_ + 1 : 0;
  for (int64_t attempt = 0; attempt < kMaxNameAttempts; ++attempt, ++suffix) {
    std::string name = std::to_string(millis);
    // Suffix 0 is left out: the plain "1700" sorts before "1700-1", so order within a millisecond
    // is kept.
    if (suffix > 0) name.append(1, '-').append(std::to_string(suffix));
    int result = renameNoReplace(temp, directory_ / name);
    if (result == 0) {
      // Remembered only once the name is really in use.
      lastNameMillis_ = millis;
      lastNameSuffix_ = suffix;
      return name;
    }
    // Only a taken name is worth another suffix; other errors would just repeat.
    if (result != EEXIST) {
      ::unlink(temp.c_str());
      ZORLog::errorWithFormat(
          "ZORPersistentBatchQueue::enqueueMetricBatchData Could not move a batch into %s: %s; "
          "batch dropped.",
          directory_.c_str(), std::strerror(result));
      return std::nullopt;
    }
  }
  ::unlink(temp.c_str());
  ZORLog::errorWithFormat(
      "ZORPersistentBatchQueue::enqueueMetricBatchData No free file name for time %lld; batch "
      "dropped.",
      static_cast<long long>(millis));
  return std::nullopt;
}

// The queue must not be empty and lock_ must be held. Deletes the oldest file and takes it off the
// list and the totals, even when the deletion fails; a file that stays behind is found again at
// the next load.
ZORPersistentBatchQueue::BatchFile ZORPersistentBatchQueue::removeHead() {
  BatchFile head = std::move(filenameQueue_.front());
  filenameQueue_.pop_front();
  std::error_code error;
  fs::remove(getPathToMetricBatchFile(head.name), error);
  // A file that is already gone sets no error.
  if (error) {
    ZORLog::errorWithFormat("ZORPersistentBatchQueue::dequeue Could not delete %s: %s",
                            head.name.c_str(), error.message().c_str());
  }
  changeNumOfBatches(-1);
  changeTotalBytes(-head.size);
  return head;
}

std::optional<ZORData> ZORPersistentBatchQueue::dequeue() {
  std::lock_guard lock(lock_);
  if (filenameQueue_.empty()) return std::nullopt;
  // Read before removeHead, which deletes the file.
  platform::Result<std::string> bytes =
      platform::AtomicFile::read(getPathToMetricBatchFile(filenameQueue_.front().name));
  // The head goes whether or not it was read, so an unreadable file cannot block the batches
  // behind it.
  BatchFile head = removeHead();
  if (!bytes) {
    ZORLog::errorWithFormat("ZORPersistentBatchQueue::dequeue Batch file %s could not be read: %s",
                            head.name.c_str(), bytes.error().toString().c_str());
    // For callers, an empty result can therefore mean an unreadable batch as well as an empty
    // queue; peek instead moves on to the next batch.
    return std::nullopt;
  }
  ZORData data(std::move(bytes).value());
  data.setTimestamp(timestampOfFilename(head.name));
  return data;
}

std::optional<ZORData> ZORPersistentBatchQueue::peek() {
  std::lock_guard lock(lock_);
  // A pass either returns or removes one entry, so the loop ends.
  while (!filenameQueue_.empty()) {
    // This refers into the front entry and must not be used after removeHead.
    const std::string& name = filenameQueue_.front().name;
    platform::Result<std::string> bytes =
        platform::AtomicFile::read(getPathToMetricBatchFile(name));
    if (bytes) {
      ZORData data(std::move(bytes).value());
      data.setTimestamp(timestampOfFilename(name));
      // The file, list and totals are untouched, so a later dequeue yields the same batch unless
      // trimming drops it first.
      return data;
    }
    ZORLog::errorWithFormat(
        "ZORPersistentBatchQueue::peek Dropping batch file %s that could not be read: %s",
        name.c_str(), bytes.error().toString().c_str());
    removeHead();
  }
  return std::nullopt;
}

// Takes no lock, so the caller must hold lock_. False tells a caller that drops repeatedly that
// nothing is left.
bool ZORPersistentBatchQueue::dropOldest() {
  if (filenameQueue_.empty()) return false;
  removeHead();
  return true;
}

// Returns a copy, which later changes to the queue do not affect.
std::vector<std::string> ZORPersistentBatchQueue::filenameQueue() {
  std::lock_guard lock(lock_);
  std::vector<std::string> names;
  names.reserve(filenameQueue_.size());
  for (const BatchFile& file : filenameQueue_) names.push_back(file.name);
  return names;
}

// Compares digit runs as numbers and other characters one by one, so "999" comes before "1000" and
// "1700-2" before "1700-10", where plain text order would reverse both.
bool ZORPersistentBatchQueue::filenameLess(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      std::string_view runA = digitRun(a, i);
      std::string_view runB = digitRun(b, j);
      // With leading zeros gone, the longer run is the larger number and equal lengths compare as
      // text, so no conversion can overflow.
      if (runA.size() != runB.size()) return runA.size() < runB.size();
      if (int order = runA.compare(runB); order != 0) return order < 0;
      continue;
    }
    if (a[i] != b[j]) {
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    }
    ++i;
    ++j;
  }
  // At least one name is used up here; the one with less left sorts first.
  if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
  return a < b;  // equal by value ("01" and "1"): any fixed order
}

// Reads leading digits only: "1700-3" gives 1700, and a name that starts with no digit gives 0.
int64_t ZORPersistentBatchQueue::timestampOfFilename(std::string_view filename) {
  int64_t value = 0;
  for (char c : filename) {
    if (!isDigit(c)) break;
    int digit = c - '0';
    // Tested before multiplying, since signed overflow is undefined. With 922337203685477580 so
    // far, a 7 still gives exactly the maximum, while an 8 fails the test and the result stays at
    // the maximum.
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
      return std::numeric_limits<int64_t>::max();
    }
    value = value * 10 + digit;
  }
  return value;
}
