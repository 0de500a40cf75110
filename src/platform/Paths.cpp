#include "platform/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/Log.h"

namespace platform {
namespace {

std::mutex gRootMutex;
std::filesystem::path gRootOverride;

std::filesystem::path environmentPath(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return {};
  return std::filesystem::path(value);
}

// A base directory from the environment: only an absolute path counts (the XDG rule).
std::filesystem::path absoluteEnvironmentPath(const char* name) {
  std::filesystem::path path = environmentPath(name);
  return path.is_absolute() ? path : std::filesystem::path();
}

// $HOME, else the account's home directory: never a folder shared with other users.
std::filesystem::path homeDirectory() {
  std::filesystem::path home = absoluteEnvironmentPath("HOME");
  if (!home.empty()) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return "/nonexistent";
}

std::filesystem::path xdgDataHome() {
  std::filesystem::path path = absoluteEnvironmentPath("XDG_DATA_HOME");
  return path.empty() ? homeDirectory() / ".local" / "share" : path;
}

std::filesystem::path xdgCacheHome() {
  std::filesystem::path path = absoluteEnvironmentPath("XDG_CACHE_HOME");
  return path.empty() ? homeDirectory() / ".cache" : path;
}

// A folder of the program's own under the XDG base directories holds the user's questions,
// answers and keys: only its user may enter it. One made open to others (by an earlier install
// that put the program's files there, or by hand) is made its owner's only.
void keepOwnerOnly(const std::filesystem::path& directory) {
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  if (info.st_uid != ::geteuid() || (info.st_mode & 0077) == 0) return;
  if (::chmod(directory.c_str(), info.st_mode & 07700) != 0) {
    ZUB_LOG_WARNING("Paths: %s may be entered by other users and cannot be made private: %s",
                    directory.c_str(), std::strerror(errno));
    return;
  }
  ZUB_LOG_INFO("Paths: %s could be entered by other users; it is now its owner's only",
               directory.c_str());
}

std::filesystem::path resolve(const char* rootRelative, const std::filesystem::path& xdgPath) {
  std::filesystem::path root = Paths::root();
  // A root given by ZUB_HOME is the user's choice, and left as it is.
  std::filesystem::path path = root.empty() ? xdgPath : root / rootRelative;
  if (Paths::ensureDirectory(path) && root.empty()) keepOwnerOnly(path);
  return path;
}

}  // namespace

std::filesystem::path Paths::root() {
  {
    std::lock_guard lock(gRootMutex);
    if (!gRootOverride.empty()) return gRootOverride;
  }
  return environmentPath("ZUB_HOME");
}

std::filesystem::path Paths::dataRoot() {
  std::filesystem::path root = Paths::root();
  return root.empty() ? xdgDataHome() / "zub" : root;
}

void Paths::setRoot(const std::filesystem::path& root) {
  std::lock_guard lock(gRootMutex);
  gRootOverride = root;
}

bool Paths::ensureDirectory(const std::filesystem::path& directory) {
  std::error_code error;
  if (std::filesystem::is_directory(directory, error)) return true;
  // The folders still missing, outermost first, each made for its owner only.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path at = directory; !at.empty() && !std::filesystem::exists(at, error);
       at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      ZUB_LOG_ERROR("Paths: cannot create %s: %s", it->c_str(), std::strerror(errno));
      return false;
    }
  }
  if (!std::filesystem::is_directory(directory, error)) {
    ZUB_LOG_ERROR("Paths: cannot create %s: not a folder", directory.c_str());
    return false;
  }
  return true;
}

std::filesystem::path Paths::applicationSupportDirectory() {
  return resolve("support", xdgDataHome() / "zub");
}

std::filesystem::path Paths::cachesDirectory() { return resolve("caches", xdgCacheHome() / "zub"); }

std::filesystem::path Paths::documentsDirectory() {
  return resolve("documents", xdgDataHome() / "zub" / "Documents");
}

std::filesystem::path Paths::libraryDirectory() {
  return resolve("library", xdgDataHome() / "zub" / "Library");
}

}  // namespace platform
