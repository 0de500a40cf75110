/*
 * Formats each allowed message on the calling thread, writes it to the console at once and, while
 * persistent logging is on, hands the text to the serial queue, whose tasks check the size, stamp
 * the line and append it. The static level functions and the member calls meet in logWithLevelV.
 * mutex_ guards the path and the console writer; the descriptor needs no lock, because between
 * construction and destruction only queue tasks touch it.
 */
#include "metrics/ZORLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/SerialQueue.h"

namespace {

// The application log's level of a line of `level`: that log decides what reaches the terminal.
platform::LogLevel consoleLevelFor(uint64_t level) {
  switch (level) {
    case ZORLogLevelError:
      return platform::LogLevel::Error;
    case ZORLogLevelWarn:
      return platform::LogLevel::Warning;
    case ZORLogLevelInfo:
      return platform::LogLevel::Info;
    case ZORLogLevelDebug:
      return platform::LogLevel::Debug;
    // Also takes a value with several bits: 3 (ERROR and WARN) passes the default mask, as 3 & 7
    // is 3, but is shown as Verbose and gets no prefix.
    default:
      return platform::LogLevel::Verbose;
  }
}

const char* prefixFor(uint64_t level) {
  switch (level) {
    case ZORLogLevelError:
      return "<ERROR> ";
    case ZORLogLevelWarn:
      return "<WARN> ";
    case ZORLogLevelInfo:
      return "<INFO> ";
    case ZORLogLevelDebug:
      return "<DEBUG> ";
    case ZORLogLevelVerbose:
      return "<VERBOSE> ";
    default:
      return "";
  }
}

// "yyyy-MM-dd","HH:mm:ss.SSS" in UTC.
std::string formatInstant(int64_t millis) {
  int64_t seconds = millis / 1000;
  int64_t remainder = millis % 1000;
  // Division truncates towards zero, so instants before 1970 leave a negative remainder: -1 ms
  // gives 0 and -1, turned here into second -1 and 999 ms, which prints 23:59:59.999.
  if (remainder < 0) {
    remainder += 1000;
    seconds -= 1;
  }
  std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "\"%04d-%02d-%02d\",\"%02d:%02d:%02d.%03d\"", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(remainder));
  return text;
}

void writeAll(int descriptor, std::string_view bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  // One write may take fewer bytes than asked, so the loop goes on from where it stopped; an
  // interrupted call is repeated.
  while (left > 0) {
    ssize_t written = ::write(descriptor, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // disk full, file gone: the line is dropped
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace

ZORLog::ZORLog(std::filesystem::path storagePath)
    : storagePath_(std::move(storagePath)), syncQueue_(platform::SerialQueue::create(kQueueLabel)) {
  int descriptor = openPersistentLogFile(storagePath_);
  if (descriptor < 0) {
    int error = errno;
    writeConsole(ZORLogLevelError,
                 platform::stringf("<ZORLog: %p> %s Cannot open persistent log file",
                                   static_cast<void*>(this), std::strerror(error)));
  }
  // After a failed open this is -1, which makes persistString and truncateLogIfNeeded return
  // early; a later clear tries to open again.
  logFileDescriptor_ = descriptor;
}

// The queue goes first because its tasks use the descriptor: closed earlier, its number could
// already belong to another file.
ZORLog::~ZORLog() {
  syncQueue_.reset();  // runs what is queued, then stops
  if (logFileDescriptor_ >= 0) ::close(logFileDescriptor_);
}

ZORLog& ZORLog::sharedInstance() {
  // Never destroyed: the library may log from any thread until the process ends.
  static ZORLog* shared = new ZORLog(platform::Paths::documentsDirectory() / kLogFileName);
  return *shared;
}

void ZORLog::logShared(uint64_t level, const char* format, va_list arguments) {
  sharedInstance().logWithLevelV(level, format, arguments);
}

// A macro because va_start must run in the variadic function itself and name its last parameter,
// here format.
#define ZOR_LOG_FORWARD(level)         \
  va_list arguments;                   \
  va_start(arguments, format);         \
  logShared(level, format, arguments); \
  va_end(arguments)

void ZORLog::errorWithFormat(const char* format, ...) { ZOR_LOG_FORWARD(ZORLogLevelError); }
void ZORLog::warnWithFormat(const char* format, ...) { ZOR_LOG_FORWARD(ZORLogLevelWarn); }
void ZORLog::infoWithFormat(const char* format, ...) { ZOR_LOG_FORWARD(ZORLogLevelInfo); }
void ZORLog::debugWithFormat(const char* format, ...) { ZOR_LOG_FORWARD(ZORLogLevelDebug); }
void ZORLog::verboseWithFormat(const char* format, ...) { ZOR_LOG_FORWARD(ZORLogLevelVerbose); }

#undef ZOR_LOG_FORWARD

void ZORLog::logWithLevel(uint64_t level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  logWithLevelV(level, format, arguments);
  va_end(arguments);
}

// The text is formatted before queueing because the argument list is valid only during the call.
// The task may hold `this`, since the destructor lets the queue finish first. With the default
// mask 7, DEBUG stops at the test, as 8 & 7 is 0.
void ZORLog::logWithLevelV(uint64_t level, const char* format, va_list arguments) {
  if ((allowedLogLevels_.load() & level) == 0) return;
  // The prefix is text, not format: the caller's placeholders meet exactly their arguments.
  std::string message = prefixFor(level) + platform::vstringf(format, arguments);
  writeConsole(level, message);
  if (!persistentLogEnabled_.load()) return;
  syncQueue_->async([this, message = std::move(message)] {
    truncateLogIfNeeded();
    persistString(message, true);
  });
}

void ZORLog::writeConsole(uint64_t level, std::string_view line) {
  {
    std::lock_guard lock(mutex_);
    // The writer runs with mutex_ held, so its calls never overlap; it must not log through this
    // same log, which would lock the mutex twice.
    if (consoleWriter_) {
      consoleWriter_(line);
      return;
    }
  }
  platform::Log::write(consoleLevelFor(level), line);
}

void ZORLog::setConsoleWriter(std::function<void(std::string_view)> writer) {
  std::lock_guard lock(mutex_);
  consoleWriter_ = std::move(writer);
}

std::filesystem::path ZORLog::storagePath() const {
  std::lock_guard lock(mutex_);
  return storagePath_;
}

void ZORLog::setStoragePath(std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  storagePath_ = std::move(path);
}

std::optional<std::string> ZORLog::persistentLogContent() {
  std::optional<std::string> content;
  std::filesystem::path path = storagePath();
  syncQueue_->sync([&] {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return;
    std::string bytes;
    char buffer[65536];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, read);
    // fread gives 0 at the end of the file and on an error alike; after an error the part already
    // read is dropped.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (!failed) content = std::move(bytes);
  });
  return content;
}

void ZORLog::clearPersistentLog() {
  syncQueue_->async([this] { clearPersistentLogSynchronously(); });
}

void ZORLog::flush() {
  syncQueue_->sync([] {});
}

int ZORLog::openPersistentLogFile(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

void ZORLog::truncateLogIfNeeded() {
  if (logFileDescriptor_ < 0) return;
  // After a write the offset stands at the end of the file, so it serves as the length. At 2097152
  // bytes the file is kept; at 2097153 it is cleared and a stamped row of 62 equals signs is
  // written.
  off_t offset = ::lseek(logFileDescriptor_, 0, SEEK_CUR);
  if (offset <= kMaxFileBytes) return;
  clearPersistentLogSynchronously();
  persistString(std::string(62, '='), true);
}

// The time is taken here, on the queue, so a line that waited shows when it was written, not when
// it was logged.
void ZORLog::persistString(std::string_view text, bool withTimestamp) {
  if (logFileDescriptor_ < 0) return;
  std::string line;
  if (withTimestamp) {
    line = formatInstant(platform::nowMillis());
    line += ",\"";
    line += text;
    line += "\"\n";
  } else {
    line = text;
    line += '\n';
  }
  ::lseek(logFileDescriptor_, 0, SEEK_END);
  writeAll(logFileDescriptor_, line);
  ::fsync(logFileDescriptor_);
}

void ZORLog::clearPersistentLogSynchronously() {
  std::filesystem::path path = storagePath();
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  int descriptor = openPersistentLogFile(path);
  if (descriptor < 0) {
    int error = errno;
    writeConsole(ZORLogLevelError,
                 platform::stringf("<ZORLog: %p> %s Cannot reopen persistent log file",
                                   static_cast<void*>(this), std::strerror(error)));
    return;
  }
  // Closed only once the new file is open, so a failed open leaves the old descriptor in place.
  if (logFileDescriptor_ >= 0) ::close(logFileDescriptor_);
  logFileDescriptor_ = descriptor;
}

std::string ZORLog::redacted(std::string_view /*secret*/) { return "<redacted>"; }

std::string ZORLog::redactSecrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::string result(text);
  for (const std::string& secret : secrets) {
    // find() matches an empty string at every position, so the loop below would never end.
    if (secret.empty()) continue;
    size_t at = 0;
    const std::string replacement = redacted(secret);
    while ((at = result.find(secret, at)) != std::string::npos) {
      result.replace(at, secret.size(), replacement);
      // Skips the replacement, which may itself contain the secret: "act" occurs in "<redacted>"
      // and would be replaced again without end.
      at += replacement.size();
    }
  }
  return result;
}
