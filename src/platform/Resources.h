#pragma once

#include <filesystem>

namespace platform {

// Where the program's resources (string tables, artwork, shipped data) are. Any thread.
//
// The directory is, in this order, the first that exists of:
//   1. $ZUB_RESOURCES;
//   2. $ZUB_SOURCE_DIR/resources (tests set it);
//   3. lib/zub/resources beside the installed executable (<prefix>/bin/zub ->
//      <prefix>/lib/zub/resources), with the program's other files: never share/zub, which is the
//      user's own data folder (XDG_DATA_HOME/zub) when the prefix is ~/.local;
//   4. the source tree's resources directory that the build was made from (build-tree runs).
// With none of them present it is empty, and every resource reads as missing.
//
//   auto table = platform::Resources::path("strings/en.json");
class Resources {
 public:
  static std::filesystem::path directory();
  // `relative` inside directory(); empty when there is no directory.
  static std::filesystem::path path(const std::filesystem::path& relative);
};

}  // namespace platform
