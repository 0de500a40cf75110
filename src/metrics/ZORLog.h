#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class SerialQueue;
}

// Levels of the metrics library's log, one bit each; `allowedLogLevels` is a mask of them.
enum ZORLogLevel : uint64_t {
  ZORLogLevelError = 1,
  ZORLogLevelWarn = 2,
  ZORLogLevelInfo = 4,
  ZORLogLevelDebug = 8,
  ZORLogLevelVerbose = 16,
};

// The metrics library's own levelled log, separate from the application's. A message whose level
// is in the mask (ERROR, WARN and INFO by default) is written to the console with its level prefix
// ("<ERROR> ..."): the platform's console log, here the application's log at the same level; while
// persistent logging is on it is also appended as a CSV line with the UTC date and time to the log
// file "Norrbeam.log" in the documents directory, which is started afresh once it grows past 2 MiB.
// The file is created, empty, when the log is made.
//
// Messages begin with the class and the method joined by "::". Never pass a token, key,
// credential or signature: wrap such values in redacted() or the text in redactSecrets().
//
//   ZORLog::errorWithFormat("ZORDefaultMetricEvent::dataPoints Invalid metricevent type: %d", t);
//
// Any thread. The calling thread never waits for the file: file work runs on the log's own serial
// queue, in the order in which messages passed the level test. A failed write is dropped.
class ZORLog {
 public:
  static constexpr const char* kLogFileName = "Norrbeam.log";
  static constexpr const char* kQueueLabel = "com.tarnix.client.metrics.LOG_SYNC_QUEUE_NAME";
  static constexpr uint64_t kDefaultLevels = ZORLogLevelError | ZORLogLevelWarn | ZORLogLevelInfo;
  // A write that finds the file longer than this starts the file afresh.
  static constexpr int64_t kMaxFileBytes = 2097152;

  // A log writing to `storagePath` (created, empty, when missing). The library uses the shared
  // one; tests make their own.
  explicit ZORLog(std::filesystem::path storagePath);
  ~ZORLog();
  ZORLog(const ZORLog&) = delete;
  ZORLog& operator=(const ZORLog&) = delete;

  // The one log of the process, made on first use with the file in the documents directory.
  static ZORLog& sharedInstance();

  static void errorWithFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void warnWithFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void infoWithFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void debugWithFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void verboseWithFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

  // Puts the level's prefix before `format` and logs it when the level is allowed.
  void logWithLevel(uint64_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void logWithLevelV(uint64_t level, const char* format, va_list arguments);

  // The whole log file (nullopt when it cannot be read); waits for the log queue, so never call
  // it from work running there.
  std::optional<std::string> persistentLogContent();
  // Asks the log queue, without waiting, to delete the file and open a new one.
  void clearPersistentLog();
  // Waits until the file work queued so far is done (tests, orderly shutdown).
  void flush();

  uint64_t allowedLogLevels() const { return allowedLogLevels_.load(); }
  void setAllowedLogLevels(uint64_t mask) { allowedLogLevels_.store(mask); }
  bool isPersistentLogEnabled() const { return persistentLogEnabled_.load(); }
  void setPersistentLogEnabled(bool enabled) { persistentLogEnabled_.store(enabled); }
  // Setting the path does not reopen the file: the open file is written until the next clear;
  // the content and the next clear use the new path.
  std::filesystem::path storagePath() const;
  void setStoragePath(std::filesystem::path path);

  // Where console lines go; an empty function restores the default, the application's log
  // (platform::Log) at the line's level, whose own level decides what reaches standard error
  // (errors only, by default): the library's information lines stay off the terminal.
  void setConsoleWriter(std::function<void(std::string_view)> writer);

  // The text to log in place of a secret value.
  static std::string redacted(std::string_view secret);
  // `text` with every occurrence of each non-empty secret replaced by redacted().
  static std::string redactSecrets(std::string_view text, const std::vector<std::string>& secrets);

 private:
  static void logShared(uint64_t level, const char* format, va_list arguments)
      __attribute__((format(printf, 2, 0)));
  void writeConsole(uint64_t level, std::string_view line);
  // The steps below run on the log queue.
  int openPersistentLogFile(const std::filesystem::path& path);
  void truncateLogIfNeeded();
  void persistString(std::string_view text, bool withTimestamp);
  void clearPersistentLogSynchronously();

  std::atomic<uint64_t> allowedLogLevels_{kDefaultLevels};
  std::atomic<bool> persistentLogEnabled_{false};
  mutable std::mutex mutex_;  // guards storagePath_ and consoleWriter_
  std::filesystem::path storagePath_;
  std::function<void(std::string_view)> consoleWriter_;
  int logFileDescriptor_ = -1;  // log queue only
  std::shared_ptr<platform::SerialQueue> syncQueue_;
};
