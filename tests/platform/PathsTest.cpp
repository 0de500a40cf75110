#include "platform/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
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

mode_t permissionsOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The folders of the user's own data are its owner's only, also one that an earlier install left
// open to others (it put the program's files in XDG_DATA_HOME/zub, mode 0755); a root the user
// chose with ZUB_HOME is left as it is.
TEST(PathsTest, TheUsersOwnFoldersAreItsOwnersOnly) {
  testsupport::TempDir dir;
  testsupport::ScopedEnvironment environment;
  std::filesystem::path saved = Paths::root();
  Paths::setRoot("");
  environment.unset("ZUB_HOME");
  environment.set("XDG_DATA_HOME", (dir / "data").string());
  environment.set("XDG_CACHE_HOME", (dir / "cache").string());
  ASSERT_TRUE(std::filesystem::create_directories(dir / "data" / "zub" / "art"));
  ASSERT_EQ(::chmod((dir / "data" / "zub").c_str(), 0755), 0);

  EXPECT_EQ(Paths::applicationSupportDirectory(), dir / "data" / "zub");
  EXPECT_EQ(permissionsOf(dir / "data" / "zub"), 0700u);
  for (const auto& made :
       {Paths::documentsDirectory(), Paths::libraryDirectory(), Paths::cachesDirectory()}) {
    EXPECT_EQ(permissionsOf(made), 0700u) << made;
  }

  ASSERT_TRUE(std::filesystem::create_directories(dir / "chosen"));
  ASSERT_EQ(::chmod((dir / "chosen").c_str(), 0755), 0);
  Paths::setRoot(dir / "chosen");
  EXPECT_EQ(Paths::applicationSupportDirectory(), dir / "chosen" / "support");
  EXPECT_EQ(permissionsOf(dir / "chosen"), 0755u);
  EXPECT_EQ(permissionsOf(dir / "chosen" / "support"), 0700u);
  Paths::setRoot(saved);
}

}  // namespace
}  // namespace platform
