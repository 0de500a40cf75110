/*
 * Runs AtomicFile against a real directory and checks what is left on disk as well as what each
 * call returns. Every test makes its own TempDir, so no test sees another's files. Failures arrive
 * as returned errors whose codes are compared, and counting directory entries shows whether a
 * temporary was left beside the target.
 */
#include "platform/AtomicFile.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace platform {
namespace {

size_t entries(const std::filesystem::path& directory) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++count;
  return count;
}

TEST(AtomicFileTest, WritesWithTheGivenModeAndReadsBack) {
  testsupport::TempDir dir;
  // The explicit length keeps the embedded NUL; built from the literal alone, the string would end
  // after "a".
  std::string bytes("a\0b\xff", 4);
  ASSERT_EQ(AtomicFile::write(dir / "f", bytes, 0644), std::nullopt);
  EXPECT_EQ(*AtomicFile::read(dir / "f"), bytes);
  struct stat info {};
  ASSERT_EQ(stat((dir / "f").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  // Writing over an existing file replaces its mode along with its bytes, and an empty file reads
  // back as an empty value, not as an error.
  ASSERT_EQ(AtomicFile::write(dir / "f", "", 0600), std::nullopt);
  EXPECT_EQ(*AtomicFile::read(dir / "f"), "");
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicFileTest, FailedWriteLeavesTheOldFileAndNoTemporary) {
  testsupport::TempDir dir;
  // A directory with something in it cannot be replaced by a file, so the write fails whatever the
  // user's permissions.
  std::filesystem::create_directories(dir / "target" / "child");
  std::optional<Error> error = AtomicFile::write(dir / "target", "new");
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, AtomicFile::kWriteFailed);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "target" / "child"));
  EXPECT_EQ(entries(dir.path()), 1u);

  EXPECT_TRUE(AtomicFile::write(dir / "no" / "such" / "dir", "x").has_value());
}

TEST(AtomicFileTest, ReadErrorsTellMissingFromUnreadable) {
  testsupport::TempDir dir;
  EXPECT_EQ(AtomicFile::read(dir / "missing").error().code, AtomicFile::kNotFound);
  std::filesystem::create_directory(dir / "d");
  EXPECT_EQ(AtomicFile::read(dir / "d").error().code, AtomicFile::kReadFailed);
}

TEST(AtomicFileTest, MoveAsideFailsCleanlyForAMissingFile) {
  testsupport::TempDir dir;
  Result<std::filesystem::path> moved = AtomicFile::moveAside(dir / "missing");
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().code, AtomicFile::kMoveFailed);
}

}  // namespace
}  // namespace platform
