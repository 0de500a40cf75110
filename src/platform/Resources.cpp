/*
 * Finds the resource directory by probing the candidate places in turn. Nothing is cached: each
 * call reads the environment and the file system again, and a failed probe moves on to the next
 * place.
 */
#include "platform/Resources.h"

#include <cstdlib>
#include <system_error>

namespace platform {
namespace {

bool isDirectory(const std::filesystem::path& path) {
  std::error_code error;
  // With the error_code overload a path that cannot be examined counts as no directory instead of
  // throwing.
  return !path.empty() && std::filesystem::is_directory(path, error);
}

std::filesystem::path fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::filesystem::path(value)
                                            : std::filesystem::path();
}

}  // namespace

std::filesystem::path Resources::directory() {
  std::filesystem::path override = fromEnvironment("ZUB_RESOURCES");
  if (isDirectory(override)) return override;
  std::filesystem::path source = fromEnvironment("ZUB_SOURCE_DIR");
  if (!source.empty() && isDirectory(source / "resources")) return source / "resources";
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    std::filesystem::path installed =
        executable.parent_path().parent_path() / "lib" / "zub" / "resources";
    if (isDirectory(installed)) return installed;
  }
#ifdef ZUB_SOURCE_RESOURCES
  if (isDirectory(ZUB_SOURCE_RESOURCES)) return ZUB_SOURCE_RESOURCES;
#endif
  return {};
}

std::filesystem::path Resources::path(const std::filesystem::path& relative) {
  std::filesystem::path base = directory();
  // Joining to an empty base would leave `relative` alone, which would then be looked up in the
  // working directory.
  return base.empty() ? base : base / relative;
}

}  // namespace platform
