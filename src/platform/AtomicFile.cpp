/*
 * Writes, reads and sets aside whole files through POSIX calls, turning errno into an Error that
 * names the path. A write runs in a fixed order: temporary file, mode, contents, flush, close,
 * rename; the first failure is the one reported. The methods share no state, so each call stands
 * on its own.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/Clock.h"

namespace platform {
namespace {

Error fileError(long code, const std::string& what, const std::filesystem::path& path, int err) {
  return Error(AtomicFile::kErrorDomain, code,
               what + " " + path.string() + ": " + std::strerror(err));
}

// One write() may take only part of the data, so this loops until nothing is left; false leaves
// the reason in errno for the caller.
bool writeAll(int fd, std::string_view contents) {
  const char* data = contents.data();
  size_t left = contents.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

// The millisecond part is cut off: 1700000000000 gives 20231114-221320.
std::string utcStamp(int64_t millis) {
  time_t seconds = static_cast<time_t>(millis / 1000);
  struct tm parts {};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
  return text;
}

}  // namespace

std::optional<Error> AtomicFile::write(const std::filesystem::path& path, std::string_view contents,
                                       mode_t mode) {
  // The suffix goes after the full path, which keeps both names on one file system; rename() can't
  // replace a file across two.
  std::string pattern = path.string() + ".tmp-XXXXXX";
  // mkstemp creates the file with mode 0600, so private data is never exposed on the way.
  int fd = mkstemp(pattern.data());
  if (fd < 0) return fileError(kWriteFailed, "cannot create a temporary file for", path, errno);
  int err = 0;
  // fsync() has to succeed before the rename, or a crash could leave the new name on data that
  // never reached the disk.
  if (fchmod(fd, mode) != 0 || !writeAll(fd, contents) || fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && std::rename(pattern.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(pattern.c_str());
    return fileError(kWriteFailed, "cannot write", path, err);
  }
  return std::nullopt;
}

Result<std::string> AtomicFile::read(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    return fileError(err == ENOENT ? kNotFound : kReadFailed, "cannot open", path, err);
  }
  std::string contents;
  char buffer[16384];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Saved first because close() may overwrite errno.
      int err = errno;
      ::close(fd);
      return fileError(kReadFailed, "cannot read", path, err);
    }
    if (got == 0) break;
    contents.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return contents;
}

Result<std::filesystem::path> AtomicFile::moveAside(const std::filesystem::path& path) {
  std::string base = path.string() + ".damaged-" + utcStamp(nowMillis());
  std::filesystem::path target = base;
  std::error_code ignored;
  for (int n = 2; std::filesystem::exists(target, ignored) && n < 1000; ++n) {
    target = base + "-" + std::to_string(n);
  }
  if (std::rename(path.c_str(), target.c_str()) != 0) {
    return fileError(kMoveFailed, "cannot move aside", path, errno);
  }
  return target;
}

}  // namespace platform
