#pragma once

#include <filesystem>
#include <string>

namespace platform {

// Where the program keeps its files. Every directory lies under one root: `ZUB_HOME` when set
// (tests and the demo always set it, or call setRoot), otherwise the XDG base directories (only
// absolute ones count), under $HOME or else the account's home directory: never a folder that
// other users share.
// Each accessor creates its directory, with its parents, when it is missing (mode 0700); a failure
// to create is logged and the path is still returned (the caller's own write then fails with its
// error). Without a root, a directory of the user's own that others may enter is made its
// owner's only (a root given by ZUB_HOME is left as it is).
// Any thread.
//
//   with a root R:   R/support  R/caches  R/documents  R/library
//   without a root:  $XDG_DATA_HOME/zub (support), .../zub/Documents, .../zub/Library,
//                    $XDG_CACHE_HOME/zub (caches)
class Paths {
 public:
  static std::filesystem::path applicationSupportDirectory();
  static std::filesystem::path cachesDirectory();
  static std::filesystem::path documentsDirectory();
  static std::filesystem::path libraryDirectory();

  // The root in force: setRoot's, else ZUB_HOME's, else empty (XDG directories).
  static std::filesystem::path root();
  // The directory that stands for all of the program's data (its lock lives there): root(), else
  // the XDG data directory of the program ($XDG_DATA_HOME/zub).
  static std::filesystem::path dataRoot();
  // Overrides ZUB_HOME for this process; an empty path returns to ZUB_HOME / XDG.
  static void setRoot(const std::filesystem::path& root);

  // Creates `directory` and its parents; false (logged) when that fails.
  static bool ensureDirectory(const std::filesystem::path& directory);
};

}  // namespace platform
