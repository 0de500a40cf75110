#pragma once

#include <sys/types.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"

namespace platform {

// Whole-file reads and atomic whole-file writes. A write goes to a fresh temporary file in the
// same directory (created with `mode`, so a private file is never readable by others, not even
// for a moment), is flushed to the disk and then renamed over the target: a reader sees either the
// old contents or the new, never a mixture, and a crash leaves the old file in place. Any thread;
// concurrent writers of one path must be serialised by their owner (the last rename wins).
//
//   if (auto error = AtomicFile::write(path, json, 0600)) ZUB_LOG_ERROR("%s", ...);
//   Result<std::string> text = AtomicFile::read(path);
class AtomicFile {
 public:
  static constexpr const char* kErrorDomain = "platform.file";
  enum Code : long { kNotFound = 1, kReadFailed = 2, kWriteFailed = 3, kMoveFailed = 4 };

  // Replaces `path` with `contents`; the file ends with exactly `mode` permissions. Returns the
  // error, or nothing on success; on failure the old file is untouched and no temporary is left.
  static std::optional<Error> write(const std::filesystem::path& path, std::string_view contents,
                                    mode_t mode = 0600);

  // The whole contents of `path`. kNotFound when it does not exist, kReadFailed for other errors.
  static Result<std::string> read(const std::filesystem::path& path);

  // Renames a file that could not be used to "<name>.damaged-<yyyyMMdd-HHmmss>" (UTC, from the
  // current clock; "-2", "-3"... appended when that name is taken) beside it, so that nothing is
  // lost and a fresh file can take its place. Returns the new path.
  static Result<std::filesystem::path> moveAside(const std::filesystem::path& path);
};

}  // namespace platform
