#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/SqliteConnection.h"

namespace platform {

struct PersistentStoreOptions {
  // Open a store made with an earlier model by adding what the new model adds (entities,
  // attributes, relationships). Any other change fails with StoreErrorCode::MigrationFailed.
  bool automaticMigration = false;
  // How long a statement waits for another connection's lock before it fails with
  // SQLITE_BUSY (seconds).
  double busyTimeout = 10;
};

// One SQLite file holding the records of a model, and the connections that reach it. Contexts
// (ManagedObjectContext) read and save through it; every value in its SQL is a bound parameter
// and every table and column name comes from the model.
//
// The file is in WAL mode with synchronous=NORMAL: a committed save survives a crash of the
// process. Opening runs SQLite's quick check over the whole file (for a store of a few hundred
// records, a few milliseconds): a damaged file fails with StoreErrorCode::Damaged. The schema
// version (the model's versionHash) is kept in PRAGMA user_version and the model's structure in the
// table "zub_metadata", so that a store of another model is refused, or migrated when asked and the
// change is additive.
//
//   auto store = PersistentStore::open(path, model, {});
//   if (!store) store = PersistentStore::open(path, model, {.automaticMigration = true});
//   auto context = ManagedObjectContext::create(*store);
//
// Any thread: connections are lent out one thread at a time, and saves are serialised. Open at
// most one PersistentStore per file in a process.
class PersistentStore : public std::enable_shared_from_this<PersistentStore> {
 public:
  static Result<std::shared_ptr<PersistentStore>> open(
      const std::filesystem::path& path, std::shared_ptr<const ManagedObjectModel> model,
      PersistentStoreOptions options = {});

  // Removes the store file with its "-wal", "-shm" and "-journal" companions. Missing files are
  // not an error. The store must not be open.
  static std::optional<Error> destroy(const std::filesystem::path& path);

  ~PersistentStore();

  const std::filesystem::path& path() const { return path_; }
  const std::shared_ptr<const ManagedObjectModel>& model() const { return model_; }

  // Deletes the file and makes it afresh, empty, while contexts stay attached. Waits until no
  // connection is lent out. Primary keys keep growing, so ids of the old records never name a
  // new one.
  std::optional<Error> recreate();
  // How many times the store has been made afresh (recreate): changes made before belong to a
  // store that is gone. Any thread.
  uint64_t generation() const { return generation_.load(); }

  // A connection lent to the calling thread until the lease goes.
  class Lease {
   public:
    Lease(PersistentStore* store, std::shared_ptr<SqliteConnection> connection)
        : store_(store), connection_(std::move(connection)) {}
    Lease(Lease&& other) noexcept
        : store_(other.store_), connection_(std::move(other.connection_)) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    SqliteConnection& operator*() const { return *connection_; }
    SqliteConnection* operator->() const { return connection_.get(); }

   private:
    PersistentStore* store_;
    std::shared_ptr<SqliteConnection> connection_;
  };
  Result<std::shared_ptr<Lease>> acquire();
  // Held while a save writes.
  std::mutex& writeMutex() { return writeMutex_; }

  // A new primary key in the table of `root`.
  int64_t allocatePrimaryKey(const EntityDescription* root);
  // A new link position for ordered relationships (store-wide, always growing).
  int64_t nextOrderKey() { return nextOrder_.fetch_add(1); }

  // SQL statements run on this store's connections since it was opened (reads, writes and
  // transaction statements alike). Any thread; for measurements and tests.
  uint64_t statementCount() const { return statements_.load(std::memory_order_relaxed); }

  // "pk, entity, <columns>" of the table of `root`, and statements built on it.
  const std::string& selectColumns(const EntityDescription* root) const;
  const std::string& insertSQL(const EntityDescription* root) const;

 private:
  PersistentStore(std::filesystem::path path, std::shared_ptr<const ManagedObjectModel> model);
  std::optional<Error> prepare(SqliteConnection& connection, const PersistentStoreOptions& options);
  std::optional<Error> quickCheck(SqliteConnection& connection);
  std::optional<Error> createSchema(SqliteConnection& connection);
  std::optional<Error> migrate(SqliteConnection& connection, const std::string& storedStructure);
  std::optional<Error> loadCounters(SqliteConnection& connection);
  void giveBack(std::shared_ptr<SqliteConnection> connection);

  std::filesystem::path path_;
  std::shared_ptr<const ManagedObjectModel> model_;
  std::map<const EntityDescription*, std::string> selectColumns_;
  std::map<const EntityDescription*, std::string> insertSQL_;

  std::mutex poolMutex_;
  std::condition_variable poolIdle_;
  std::vector<std::shared_ptr<SqliteConnection>> idle_;
  int lent_ = 0;

  std::mutex writeMutex_;
  std::mutex keyMutex_;
  std::map<const EntityDescription*, int64_t> nextKey_;
  std::atomic<int64_t> nextOrder_{1};
  std::atomic<uint64_t> statements_{0};
  std::atomic<uint64_t> generation_{0};
  int busyTimeoutMillis_ = 10000;
};

}  // namespace platform
