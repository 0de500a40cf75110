// What a store that cannot be opened says about its file: damaged (SQLite or its quick check
// says so) or a condition of the moment (a lock, a full or read-only disk, an input/output
// error) that leaves the file as it was.
#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/AtomicFile.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreTestModel.h"
#include "support/FaultySqliteFiles.h"
#include "support/TempDir.h"

namespace platform {
namespace {

using testsupport::FaultySqliteFiles;

const char* nameOf(StoreCondition condition) {
  switch (condition) {
    case StoreCondition::Damaged:
      return "damaged";
    case StoreCondition::Busy:
      return "busy";
    case StoreCondition::Full:
      return "full";
    case StoreCondition::ReadOnly:
      return "read-only";
    case StoreCondition::Unreadable:
      return "unreadable";
    case StoreCondition::Other:
      return "other";
  }
  return "?";
}

// A store of `answers` answers with long texts, so that it spans many pages; closed.
void makeStore(const std::filesystem::path& path, int answers = 200) {
  auto store = PersistentStore::open(path, storetest::model());
  ASSERT_TRUE(store) << store.error().toString();
  auto context = ManagedObjectContext::create(*store);
  for (int i = 0; i < answers; ++i) {
    auto answer = context->insertNewObject("Answer");
    answer->setValueForKey("requestID", "r" + std::to_string(i));
    answer->setValueForKey("text", std::string(300, static_cast<char>('a' + i % 26)));
  }
  ASSERT_FALSE(context->save());
}

// Overwrites one page past the header with garbage, as a failing disk or a bad copy would.
void damagePage(const std::filesystem::path& path, int page) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(file);
  file.seekp(static_cast<std::streamoff>(page) * 4096);
  std::string garbage(4096, '\xEE');
  file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

class StoreConditionTest : public testing::Test {
 protected:
  std::filesystem::path path() const { return dir_ / "store.sqlite"; }

  // The condition of the error that opening the store at path() meets; "opened" when it opens.
  std::string openingCondition(PersistentStoreOptions options = {}) {
    auto store = PersistentStore::open(path(), storetest::model(), options);
    if (store) return "opened";
    return nameOf(storeConditionOf(store.error()));
  }

  testsupport::TempDir dir_;
};

TEST_F(StoreConditionTest, DamageIsFoundAtOpeningAndToldApartFromConditionsOfTheMoment) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string expected;
  };
  FaultySqliteFiles files;
  std::shared_ptr<SqliteConnection> holder;
  const Case cases[] = {
      {"a healthy store", [] {}, "opened"},
      {"a file that is no database",
       [&] { ASSERT_FALSE(AtomicFile::write(path(), std::string(8192, 'x'))); }, "damaged"},
      {"a damaged page past the header", [&] { damagePage(path(), 3); }, "damaged"},
      {"a lock held by another connection",
       [&] {
         auto connection = SqliteConnection::open(path().string());
         ASSERT_TRUE(connection);
         holder = *connection;
         ASSERT_FALSE(holder->execute("PRAGMA locking_mode=EXCLUSIVE"));
         ASSERT_FALSE(holder->execute("BEGIN EXCLUSIVE"));
       },
       "busy"},
      {"a full disk", [&] { files.setFault(FaultySqliteFiles::Fault::DiskFull); }, "full"},
      {"a read-only disk", [&] { files.setFault(FaultySqliteFiles::Fault::ReadOnly); },
       "read-only"},
      {"an input/output error", [&] { files.setFault(FaultySqliteFiles::Fault::ReadError); },
       "unreadable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(PersistentStore::destroy(path()));
    makeStore(path());
    c.arrange();
    EXPECT_EQ(openingCondition({.busyTimeout = 0.01}), c.expected);
    files.setFault(FaultySqliteFiles::Fault::None);
    holder.reset();
  }
}

// A damaged store is refused with its own code, whatever the migration options.
TEST_F(StoreConditionTest, TheQuickCheckRefusesADamagedStore) {
  makeStore(path());
  damagePage(path(), 5);
  for (bool migrate : {false, true}) {
    auto store = PersistentStore::open(path(), storetest::model(), {.automaticMigration = migrate});
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().domain, kStoreErrorDomain);
    EXPECT_EQ(store.error().code, static_cast<long>(StoreErrorCode::Damaged))
        << store.error().toString();
  }
}

// Saving meets the same conditions: a full disk or a lock is no damage.
TEST_F(StoreConditionTest, AFailedSaveSaysWhy) {
  struct Case {
    const char* name;
    FaultySqliteFiles::Fault fault;
    bool lock;
    std::string expected;
  };
  const Case cases[] = {
      {"a full disk", FaultySqliteFiles::Fault::DiskFull, false, "full"},
      {"a lock held by another connection", FaultySqliteFiles::Fault::None, true, "busy"},
  };
  FaultySqliteFiles files;
  auto store = PersistentStore::open(path(), storetest::model(), {.busyTimeout = 0.01});
  ASSERT_TRUE(store) << store.error().toString();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<SqliteConnection> holder;
    if (c.lock) {
      auto connection = SqliteConnection::open(path().string());
      ASSERT_TRUE(connection);
      holder = *connection;
      ASSERT_FALSE(holder->execute("BEGIN IMMEDIATE"));
    }
    files.setFault(c.fault);
    auto context = ManagedObjectContext::create(*store);
    context->insertNewObject("Answer")->setValueForKey("requestID", std::string(c.name));
    auto error = context->save();
    files.setFault(FaultySqliteFiles::Fault::None);
    holder.reset();
    ASSERT_TRUE(error);
    EXPECT_EQ(nameOf(storeConditionOf(*error)), c.expected) << error->toString();
    // The same changes are written once the cause has gone.
    EXPECT_FALSE(context->save());
  }
}

// A disk that refuses new files still lets the connections already open work: a thread that
// cannot open one of its own reads through the one another thread gives back.
TEST_F(StoreConditionTest, AThreadThatCannotOpenAConnectionWaitsForOneLentOut) {
  makeStore(path(), 3);
  FaultySqliteFiles files;
  auto store = PersistentStore::open(path(), storetest::model(), {.busyTimeout = 0.01});
  ASSERT_TRUE(store) << store.error().toString();
  auto lease = (*store)->acquire();
  ASSERT_TRUE(lease) << lease.error().toString();
  files.setFault(FaultySqliteFiles::Fault::ReadOnly);

  std::atomic<bool> done = false;
  Result<size_t> counted = size_t{0};
  std::thread reader([&] {
    auto context = ManagedObjectContext::create(*store);
    counted = context->countForFetchRequest(FetchRequest("Answer"));
    done = true;
  });
  // Once the reader has been refused a connection of its own, the lent one comes back.
  while (files.systemErrno() == 0 && !done) std::this_thread::yield();
  lease = std::shared_ptr<PersistentStore::Lease>();
  reader.join();
  files.setFault(FaultySqliteFiles::Fault::None);
  ASSERT_TRUE(counted) << counted.error().toString();
  EXPECT_EQ(*counted, 3u);
}

}  // namespace
}  // namespace platform
