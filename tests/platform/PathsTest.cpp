#include "platform/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/ScopedEnvironment.h"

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

// Without HOME the data never goes to a folder other users share (it once went to /tmp): the
// account's own home directory stands in. Relative XDG directories do not count.
TEST(PathsTest, WithoutHomeTheDataStaysInTheAccountsOwnHome) {
  testsupport::ScopedEnvironment environment;
  std::filesystem::path saved = Paths::root();
  Paths::setRoot("");
  environment.unset("ZUB_HOME");
  environment.unset("HOME");
  environment.unset("XDG_DATA_HOME");
  passwd* account = ::getpwuid(::geteuid());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(Paths::dataRoot(), std::filesystem::path(account->pw_dir) / ".local/share/zub");
  environment.set("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(Paths::dataRoot(), std::filesystem::path(account->pw_dir) / ".local/share/zub");
  environment.set("XDG_DATA_HOME", "/srv/data");
  EXPECT_EQ(Paths::dataRoot(), std::filesystem::path("/srv/data/zub"));
  environment.set("ZUB_HOME", "/srv/zub-home");
  EXPECT_EQ(Paths::dataRoot(), std::filesystem::path("/srv/zub-home"));
  Paths::setRoot(saved);
}

}  // namespace
}  // namespace platform
