#include "platform/Paths.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace platform {
namespace {

TEST(PathsTest, EveryDirectoryLiesUnderTheRootAndIsCreated) {
  testsupport::TempDir dir;
  std::filesystem::path saved = Paths::root();
  Paths::setRoot(dir.path() / "nested" / "root");
  for (const auto& path : {Paths::applicationSupportDirectory(), Paths::cachesDirectory(),
                           Paths::documentsDirectory(), Paths::libraryDirectory()}) {
    EXPECT_TRUE(std::filesystem::is_directory(path)) << path;
    EXPECT_EQ(path.parent_path(), dir.path() / "nested" / "root");
  }
  Paths::setRoot(saved);
}

TEST(PathsTest, EnsureDirectoryFailsWhenAFileIsInTheWay) {
  testsupport::TempDir dir;
  FILE* file = std::fopen((dir / "blocker").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  EXPECT_FALSE(Paths::ensureDirectory(dir / "blocker" / "sub"));
  EXPECT_TRUE(Paths::ensureDirectory(dir / "a" / "b"));
}

}  // namespace
}  // namespace platform
