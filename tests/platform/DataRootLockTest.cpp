// One program at a time per data root: the lock is exclusive across processes, held until the
// holder goes (however it ends), and its file is never removed.
#include "platform/DataRootLock.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace {

using platform::DataRootLock;

TEST(DataRootLockTest, OneHolderAtATimeAcrossProcesses) {
  testsupport::TempDir dir;
  const auto root = dir / "new" / "root";
  {
    auto first = DataRootLock::acquire(root);
    ASSERT_TRUE(first) << first.error().toString();
    struct stat info {};
    ASSERT_EQ(::stat(root.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "a root it makes is private";
    ASSERT_EQ(::stat((*first)->path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Another process finds it in use.
    pid_t child = ::fork();
    if (child == 0) {
      auto second = DataRootLock::acquire(root);
      ::_exit(!second && second.error().code == DataRootLock::kInUse ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Let go: the next one takes it, and the file stays.
  EXPECT_TRUE(std::filesystem::exists(root / "lock"));
  EXPECT_TRUE(DataRootLock::acquire(root));

  // A holder that dies without cleaning up lets go all the same.
  pid_t child = ::fork();
  if (child == 0) {
    auto held = DataRootLock::acquire(root);
    ::_exit(held ? 0 : 1);  // no destructor runs
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(DataRootLock::acquire(root));
}

TEST(DataRootLockTest, ARootThatCannotBeMadeFails) {
  testsupport::TempDir dir;
  FILE* file = std::fopen((dir / "plain").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  auto lock = DataRootLock::acquire(dir / "plain" / "below");
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().code, DataRootLock::kFailed);
}

}  // namespace
