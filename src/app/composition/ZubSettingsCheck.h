#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Log.h"

// Checks the settings `zub` reads from the environment before anything uses them, so that a bad
// one is reported once, by name, with what to do, instead of showing up later as a failed answer
// or a silently ignored value. Any thread.
//
//   for (const std::string& problem :
//   ZubSettingsCheck::problems(ZubSettingsCheck::processEnvironment()))
//     fprintf(stderr, "zub: %s\n", problem.c_str());
class ZubSettingsCheck {
 public:
  // The value of a setting, or null when it is not set.
  using Environment = std::function<const char*(const char* name)>;

  // The process's environment.
  static Environment processEnvironment();

  // One message per setting that cannot be used, each naming the setting and saying what to do;
  // empty when every setting is usable. An unset or empty setting is never a problem.
  static std::vector<std::string> problems(const Environment& environment);

  // How much the log says on standard error: ZUB_LOG_LEVEL ("error", "warning", "info", "debug"
  // or "verbose"); errors only when it is unset or not one of those (problems() reports that).
  static platform::LogLevel logLevel(const Environment& environment);
  // The level a ZUB_LOG_LEVEL value names, or nullopt.
  static std::optional<platform::LogLevel> logLevelNamed(const std::string& name);

  // Whether the drawn keyboard is asked for (ZUB_ONSCREEN_KEYBOARD=1); by default text comes
  // from the physical keyboard.
  static bool onScreenKeyboard(const Environment& environment);

  // Where Zub keeps its files cannot be used safely, in one message that says what to do, or
  // empty: without ZUB_HOME, neither HOME nor both XDG_DATA_HOME and XDG_CACHE_HOME is set (Zub
  // never falls back to a folder others share); or a data directory, or the answer store, that
  // already exists belongs to another user or may be written by others.
  static std::string dataDirectoryProblem(const Environment& environment);

  // Set when no answer service is configured (ZUB_SERVICE_URL unset): what to do about it.
  static std::string missingServiceAdvice();
  // The answer service at `url` did not answer: what to do about it.
  static std::string unreachableServiceAdvice(const std::string& url);
};
