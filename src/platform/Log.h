#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// The application's one levelled log, written to standard error. Any thread.
// Messages below the current level are dropped before they are formatted. Never log secrets
// (keys, signatures, signed URLs, tokens, request bodies).
enum class LogLevel { Verbose = 0, Debug = 1, Info = 2, Warning = 3, Error = 4, Off = 5 };

class Log {
 public:
  static void setLevel(LogLevel level);
  static LogLevel level();
  static bool enabled(LogLevel level) { return level >= Log::level(); }

  static void write(LogLevel level, std::string_view message);
  static void writef(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Replaces the sink (standard error) for tests; an empty function restores it.
  static void setSink(std::function<void(LogLevel, std::string_view)> sink);
};

// printf-style formatting into a std::string.
std::string stringf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vstringf(const char* format, va_list args);

}  // namespace platform

#define ZUB_LOG_ERROR(...) ::platform::Log::writef(::platform::LogLevel::Error, __VA_ARGS__)
#define ZUB_LOG_WARNING(...) ::platform::Log::writef(::platform::LogLevel::Warning, __VA_ARGS__)
#define ZUB_LOG_INFO(...) ::platform::Log::writef(::platform::LogLevel::Info, __VA_ARGS__)
#define ZUB_LOG_DEBUG(...) ::platform::Log::writef(::platform::LogLevel::Debug, __VA_ARGS__)
