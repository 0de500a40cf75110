/*
 * Takes an advisory lock on a file in the data root and ties it to an object's lifetime. acquire()
 * makes the directory, opens the file and locks it, and only then builds the object, which from
 * there on owns the descriptor. Each failure before that returns an Error and leaves no descriptor
 * open.
 */
#include "platform/DataRootLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Paths.h"

namespace platform {

Result<std::unique_ptr<DataRootLock>> DataRootLock::acquire(const std::filesystem::path& root) {
  // An empty root is refused, as "lock" would then land in the working directory.
  if (root.empty() || !Paths::ensureDirectory(root)) {
    return Error(kDomain, kFailed, "cannot make the data directory " + root.string());
  }
  std::filesystem::path path = root / "lock";
  // O_CLOEXEC keeps a program started by exec from inheriting the descriptor and so holding the
  // lock after this one ends. O_NOFOLLOW makes the open fail when "lock" is a symbolic link.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return Error(kDomain, kFailed, "cannot open " + path.string() + ": " + std::strerror(errno));
  }
  int locked = 0;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // Saved first, because close() may overwrite errno.
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      return Error(kDomain, kInUse, "the data directory " + root.string() + " is in use");
    }
    return Error(kDomain, kFailed, "cannot lock " + path.string() + ": " + std::strerror(error));
  }
  return std::make_unique<DataRootLock>(Private{}, std::move(path), fd);
}

DataRootLock::DataRootLock(Private, std::filesystem::path path, int fd)
    : path_(std::move(path)), fd_(fd) {}

// The file stays on disk: if it were unlinked, a process holding the old file and one creating a
// new file could both have a lock.
DataRootLock::~DataRootLock() { ::close(fd_); }

}  // namespace platform
