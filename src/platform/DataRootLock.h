#pragma once

#include <filesystem>
#include <memory>

#include "platform/Error.h"

namespace platform {

// An exclusive lock on a data root, held for the life of the process, so that one program at a
// time uses the files under it: the file "lock" in the root (mode 0600), locked with flock on a
// descriptor that is closed (releasing the lock) only when the object goes or the process ends,
// however it ends. Nothing removes the lock file.
//
//   auto lock = DataRootLock::acquire(Paths::dataRoot());
//   if (!lock && lock.error().code == DataRootLock::kInUse) { /* another program runs */ }
//
// Any thread.
class DataRootLock {
  struct Private {};

 public:
  static constexpr const char* kDomain = "DataRootLock";
  enum Code : long {
    kInUse = 1,   // another process holds the lock
    kFailed = 2,  // the root or its lock file cannot be made or opened
  };

  // Takes the lock on `root` (made, mode 0700, when missing) without waiting.
  static Result<std::unique_ptr<DataRootLock>> acquire(const std::filesystem::path& root);

  DataRootLock(Private, std::filesystem::path path, int fd);
  ~DataRootLock();
  DataRootLock(const DataRootLock&) = delete;
  DataRootLock& operator=(const DataRootLock&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  const std::filesystem::path path_;
  const int fd_;
};

}  // namespace platform
