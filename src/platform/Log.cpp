/*
 * Filters messages by an atomic level, formats those that pass, and hands them to one sink or to
 * standard error. The level is read without a lock, so a dropped message costs little; the mutex
 * guards the sink and puts deliveries in sequence.
 */
#include "platform/Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace platform {
namespace {

std::atomic<LogLevel> gLevel{LogLevel::Error};
std::mutex gSinkMutex;
std::function<void(LogLevel, std::string_view)> gSink;

const char* levelName(LogLevel level) {
  switch (level) {
    case LogLevel::Verbose:
      return "VERBOSE";
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Warning:
      return "WARNING";
    case LogLevel::Error:
      return "ERROR";
    case LogLevel::Off:
      return "OFF";
  }
  return "?";
}

}  // namespace

void Log::setLevel(LogLevel level) { gLevel = level; }
LogLevel Log::level() { return gLevel; }

void Log::write(LogLevel level, std::string_view message) {
  // Off is the highest value and so passes the enabled test at any setting; it needs its own
  // check.
  if (!enabled(level) || level == LogLevel::Off) return;
  // Held while the sink runs, so a sink must not log a message that passes the level, nor call
  // setSink: the mutex is not recursive.
  std::lock_guard lock(gSinkMutex);
  if (gSink) {
    gSink(level, message);
    return;
  }
  std::fprintf(stderr, "zub %s: %.*s\n", levelName(level), static_cast<int>(message.size()),
               message.data());
}

void Log::writef(LogLevel level, const char* format, ...) {
  if (!enabled(level)) return;
  va_list args;
  va_start(args, format);
  std::string message = vstringf(format, args);
  va_end(args);
  write(level, message);
}

void Log::setSink(std::function<void(LogLevel, std::string_view)> sink) {
  std::lock_guard lock(gSinkMutex);
  gSink = std::move(sink);
}

std::string vstringf(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  // The first pass just measures. It uses a copy because a va_list cannot be walked twice.
  int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (size <= 0) return {};
  // One byte more for the terminating zero that vsnprintf writes: "abc" needs 4, and the resize
  // below cuts it back to 3.
  std::string result(static_cast<size_t>(size) + 1, '\0');
  std::vsnprintf(result.data(), result.size(), format, args);
  result.resize(static_cast<size_t>(size));
  return result;
}

std::string stringf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = vstringf(format, args);
  va_end(args);
  return result;
}

}  // namespace platform
