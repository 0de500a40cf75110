// What the program keeps of a person's conversation is for that person only: the folders it makes
// are owner-only, and so is the answer store with its journal.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/Paths.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/StoreTestModel.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

fs::perms permissionsOf(const fs::path& path) {
  return fs::status(path).permissions() & fs::perms::all;
}

// A permissive umask, as a shared machine may have, for the life of the object.
class PermissiveUmask {
 public:
  PermissiveUmask() : saved_(::umask(0)) {}
  ~PermissiveUmask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

TEST(OwnerOnlyFilesTest, FoldersMadeForTheProgramAreOwnerOnly) {
  PermissiveUmask umask;
  testsupport::TempDir dir;
  const fs::path deep = dir / "a" / "b" / "c";
  ASSERT_TRUE(platform::Paths::ensureDirectory(deep));
  for (const fs::path& made : {dir / "a", dir / "a" / "b", deep}) {
    EXPECT_EQ(permissionsOf(made), fs::perms::owner_all) << made;
  }
  // A folder that exists is left as it is, and asking again succeeds.
  fs::permissions(deep, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_TRUE(platform::Paths::ensureDirectory(deep));
  EXPECT_EQ(permissionsOf(deep),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // A file in the way is no folder.
  std::FILE* file = std::fopen((dir / "plain").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  EXPECT_FALSE(platform::Paths::ensureDirectory(dir / "plain" / "below"));
}

TEST(OwnerOnlyFilesTest, ANewStoreAndItsJournalAreOwnerOnly) {
  PermissiveUmask umask;
  testsupport::TempDir dir;
  const fs::path path = dir / "Zub.cd.sqlite";
  auto store = platform::PersistentStore::open(path, storetest::model());
  ASSERT_TRUE(store) << store.error().toString();
  auto context = platform::ManagedObjectContext::create(*store);
  context->insertNewObject("Answer");
  ASSERT_FALSE(context->save().has_value());
  const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(permissionsOf(path), ownerOnly);
  for (const char* suffix : {"-wal", "-shm"}) {
    fs::path companion = path.string() + suffix;
    if (fs::exists(companion)) {
      EXPECT_EQ(permissionsOf(companion), ownerOnly) << suffix;
    }
  }
}

}  // namespace
