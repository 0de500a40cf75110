/*
 * Opens one SQLite file as the store of a model, lends out its connections and hands out keys for
 * new records. Opening checks the file, then creates the schema, accepts it as it stands or
 * migrates it, and last reads the highest keys in use so that new ones start above them. After
 * that, threads take connections from a pool through leases that return them when they go. Three
 * mutexes divide the shared state: one for the pool and its lent count, one for the key counters,
 * and one held while a save writes; recreating the file takes all three.
 */
#include "platform/store/PersistentStore.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <system_error>

#include "platform/Log.h"
#include "platform/store/StoreError.h"

namespace platform {
namespace {

// Entity names are letters and digits only, so the underscore keeps this table from clashing with
// an entity's table. Stores already on disk are recognised by this name: with another one,
// prepare() would report them as NotAStore.
constexpr const char* kMetadataTable = "zub_metadata";
// How long a thread that cannot open a connection of its own waits for one that is lent out.
constexpr int kLeaseWaitMillis = 2000;

// Adds the quotes without escaping anything inside, so pass only names that come from the model,
// which cannot contain a quote.
std::string quoted(const std::string& identifier) { return "\"" + identifier + "\""; }

Error storeError(StoreErrorCode code, const std::string& message) {
  return Error(kStoreErrorDomain, static_cast<long>(code), message);
}

// The model description that a stored structure stands for (see ManagedObjectModel::structure).
nlohmann::json descriptionFromStructure(const nlohmann::json& structure) {
  // The structure keys everything by name, while fromJSON expects arrays of named items. So
  // {"Answer": {"attributes": {"requestID": "string"}}} becomes an entities array holding {"name":
  // "Answer", "attributes": [{"name": "requestID", "type": "string"}], "relationships": []}.
  nlohmann::json entities = nlohmann::json::array();
  for (auto& [name, entity] : structure.items()) {
    nlohmann::json e = {{"name", name}};
    // A root has no parent string, so the key is left out for it altogether.
    if (entity.contains("parent") && entity["parent"].is_string()) e["parent"] = entity["parent"];
    nlohmann::json attributes = nlohmann::json::array();
    if (entity.contains("attributes") && entity["attributes"].is_object()) {
      for (auto& [attribute, type] : entity["attributes"].items()) {
        attributes.push_back({{"name", attribute}, {"type", type}});
      }
    }
    nlohmann::json relationships = nlohmann::json::array();
    if (entity.contains("relationships") && entity["relationships"].is_object()) {
      for (auto& [relationship, r] : entity["relationships"].items()) {
        // The stored relationship already carries its target, kind and inverse; the copy only
        // lacks the name, which was its key.
        nlohmann::json item = r;
        item["name"] = relationship;
        relationships.push_back(item);
      }
    }
    e["attributes"] = attributes;
    e["relationships"] = relationships;
    entities.push_back(e);
  }
  return {{"entities", entities}};
}

// Whether `newer` keeps everything of `older` unchanged and only adds to it.
bool isAdditive(const nlohmann::json& older, const nlohmann::json& newer, std::string* why) {
  // Only the older side is walked, so whatever the newer one adds goes unnoticed and is allowed.
  // If Answer.requestID was "string" and is now "date", the shapes differ and the result is false,
  // with the reason "Answer.requestID was removed or changed".
  for (auto& [name, entity] : older.items()) {
    if (!newer.contains(name)) {
      *why = "entity " + name + " was removed";
      return false;
    }
    const nlohmann::json& now = newer[name];
    if (entity.value("parent", "") != now.value("parent", "")) {
      *why = "entity " + name + " has another parent";
      return false;
    }
    for (const char* group : {"attributes", "relationships"}) {
      if (!entity.contains(group)) continue;
      for (auto& [property, shape] : entity[group].items()) {
        if (!now.contains(group) || !now[group].contains(property) ||
            now[group][property] != shape) {
          *why = name + "." + property + " was removed or changed";
          return false;
        }
      }
    }
  }
  return true;
}

// For a root Answer with one TEXT column requestID this gives CREATE TABLE "Answer" (pk INTEGER
// PRIMARY KEY, entity TEXT NOT NULL, "requestID" TEXT). The model's columns stay nullable because
// the table holds the whole entity tree, and a record has no value for a column that belongs to a
// sibling entity.
std::string createTableSQL(const EntityDescription* root) {
  std::string sql =
      "CREATE TABLE " + quoted(root->name()) + " (pk INTEGER PRIMARY KEY, entity TEXT NOT NULL";
  for (const ColumnDescription& column : root->columns()) {
    sql += ", " + quoted(column.name) + " " + column.sqlType;
  }
  return sql + ")";
}

// IF NOT EXISTS lets prepare() run this on each opening of a matching store, whether or not the
// index is there yet.
std::string createIndexSQL(const EntityDescription* root, const ColumnDescription& column) {
  return "CREATE INDEX IF NOT EXISTS " + quoted(column.name + "_index") + " ON " +
         quoted(root->name()) + " (" + quoted(column.name) + ")";
}

}  // namespace

// Builds the SQL text once per root, so that selectColumns() and insertSQL() can return references
// without a lock: the maps do not change afterwards. Both texts list the columns in the same
// order, pk and entity first. With one further column the insert ends in VALUES (?, ?, ?), so
// columns()[0] is bound as parameter 3.
PersistentStore::PersistentStore(std::filesystem::path path,
                                 std::shared_ptr<const ManagedObjectModel> model)
    : path_(std::move(path)), model_(std::move(model)) {
  for (const EntityDescription* root : model_->rootEntities()) {
    std::string columns = "pk, entity";
    for (const ColumnDescription& column : root->columns()) columns += ", " + quoted(column.name);
    selectColumns_[root] = columns;
    std::string insert = "INSERT INTO " + quoted(root->name()) + " (" + columns + ") VALUES (?, ?";
    for (size_t i = 0; i < root->columns().size(); ++i) insert += ", ?";
    insertSQL_[root] = insert + ")";
  }
}

PersistentStore::~PersistentStore() = default;

Result<std::shared_ptr<PersistentStore>> PersistentStore::open(
    const std::filesystem::path& path, std::shared_ptr<const ManagedObjectModel> model,
    PersistentStoreOptions options) {
  if (!model) return storeError(StoreErrorCode::InvalidModel, "No model to open a store with");
  // The constructor is private, which rules out std::make_shared here.
  std::shared_ptr<PersistentStore> store(new PersistentStore(path, std::move(model)));
  // Seconds become whole milliseconds, and a negative timeout counts as none: 0.25 gives 250, -1
  // gives 0.
  store->busyTimeoutMillis_ = static_cast<int>(std::max(0.0, options.busyTimeout) * 1000);
  auto connection = SqliteConnection::open(path.string(), store->busyTimeoutMillis_);
  if (!connection) return connection.error();
  (*connection)->setStatementCounter(&store->statements_);
  // Comes before prepare(), so that a damaged file is refused before any schema is created or
  // migrated in it.
  if (auto error = store->quickCheck(**connection)) return *error;
  if (auto error = store->prepare(**connection, options)) return *error;
  store->idle_.push_back(*connection);
  return store;
}

// Goes on after a failure, so that as many of the four files as possible are removed, and returns
// the first error. The companions must go too: SQLite could take a journal left behind for that of
// a new file at the same path.
std::optional<Error> PersistentStore::destroy(const std::filesystem::path& path) {
  std::optional<Error> result;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::error_code error;
    std::filesystem::path file = path.string() + suffix;
    std::filesystem::remove(file, error);
    if (error && !result) {
      result = storeError(StoreErrorCode::SQLite,
                          "Cannot remove " + file.string() + ": " + error.message());
    }
  }
  return result;
}

// SQLite answers with the single row "ok" or with a description of a problem, which goes into the
// Damaged error. Failing to get a row at all is reported as an SQLite error instead, since it says
// nothing about the content.
std::optional<Error> PersistentStore::quickCheck(SqliteConnection& connection) {
  Error error;
  // The first problem is enough to know.
  auto statement = connection.prepare("PRAGMA quick_check(1)", &error);
  if (!statement) return error;
  if (statement->step() != 100 /* SQLITE_ROW */) {
    return connection.lastError("Checking the store " + path_.string());
  }
  std::string verdict = statement->text(0);
  if (verdict == "ok") return std::nullopt;
  return storeError(StoreErrorCode::Damaged, path_.string() + " is damaged: " + verdict);
}

// Decides by user_version what the file is. Zero means a new file if it has no tables, and a
// foreign database if it has some. Any other value needs a readable model row; the store is then
// used as it is, migrated or refused. Each successful path ends in loadCounters(), which needs the
// tables and columns of the current model to exist.
std::optional<Error> PersistentStore::prepare(SqliteConnection& connection,
                                              const PersistentStoreOptions& options) {
  Error error;
  int32_t version = 0;
  {
    auto statement = connection.prepare("PRAGMA user_version", &error);
    if (!statement) return error;
    if (statement->step() == 100 /* SQLITE_ROW */)
      version = static_cast<int32_t>(statement->integer(0));
  }
  // versionHash() is positive, so a store made by createSchema() does not read as zero.
  if (version == 0) {
    int tables = 0;
    {
      auto statement = connection.prepare("SELECT count(*) FROM sqlite_master", &error);
      if (!statement) return error;
      if (statement->step() == 100) tables = static_cast<int>(statement->integer(0));
    }
    if (tables != 0) {
      return storeError(StoreErrorCode::NotAStore, path_.string() + " is not an object store");
    }
    if (auto failure = createSchema(connection)) return failure;
    return loadCounters(connection);
  }

  std::string stored;
  {
    auto statement = connection.prepare(
        std::string("SELECT value FROM ") + kMetadataTable + " WHERE key = ?", &error);
    if (!statement) {
      return storeError(StoreErrorCode::NotAStore, path_.string() + " is not an object store");
    }
    statement->bind(1, std::string("model"));
    // Without a row the text stays empty, which does not parse as JSON and so ends in NotAStore
    // below.
    if (statement->step() == 100) stored = statement->text(0);
  }
  nlohmann::json storedStructure = nlohmann::json::parse(stored, nullptr, false);
  if (storedStructure.is_discarded() || !storedStructure.is_object()) {
    return storeError(StoreErrorCode::NotAStore,
                      path_.string() + " holds no readable model description");
  }
  // Two structures can share a 31-bit hash, so the structure itself is compared as well. Indexes
  // are not part of it: an attribute newly marked as indexed gets its index here, without a
  // migration. An index that the model no longer asks for stays in the file.
  if (version == model_->versionHash() && storedStructure == model_->structure()) {
    for (const EntityDescription* root : model_->rootEntities()) {
      for (const ColumnDescription& column : root->columns()) {
        if (!column.indexed) continue;
        if (auto failure = connection.execute(createIndexSQL(root, column))) return failure;
      }
    }
    return loadCounters(connection);
  }
  if (!options.automaticMigration) {
    return storeError(
        StoreErrorCode::Incompatible,
        "The store " + path_.string() + " was made with another version of the model");
  }
  if (auto failure = migrate(connection, stored)) return failure;
  return loadCounters(connection);
}

// Tables, model row and version are written in one transaction, since prepare() relies on them
// agreeing. Tables without a version would make the next opening take the file for a foreign
// database.
std::optional<Error> PersistentStore::createSchema(SqliteConnection& connection) {
  return connection.inTransaction([&]() -> std::optional<Error> {
    for (const EntityDescription* root : model_->rootEntities()) {
      if (auto error = connection.execute(createTableSQL(root))) return error;
      for (const ColumnDescription& column : root->columns()) {
        if (!column.indexed) continue;
        if (auto error = connection.execute(createIndexSQL(root, column))) return error;
      }
    }
    if (auto error = connection.execute(std::string("CREATE TABLE ") + kMetadataTable +
                                        " (key TEXT PRIMARY KEY, value TEXT NOT NULL)")) {
      return error;
    }
    Error error;
    auto statement = connection.prepare(
        std::string("INSERT OR REPLACE INTO ") + kMetadataTable + " (key, value) VALUES (?, ?)",
        &error);
    if (!statement) return error;
    statement->bind(1, std::string("model"));
    statement->bind(2, model_->structure().dump());
    if (statement->step() != 101 /* SQLITE_DONE */) return connection.lastError("Store metadata");
    statement.reset();
    // PRAGMA takes no parameters; the version is a number of our own making.
    return connection.execute("PRAGMA user_version = " + std::to_string(model_->versionHash()));
  });
}

// Rebuilds the old model from its stored structure to learn which columns the file has, then adds
// the missing ones. A new entity below an existing root therefore becomes added columns in the
// root's table, and a new root becomes a new table. The model row and user_version change in the
// same transaction, so the file does not describe columns it lacks.
std::optional<Error> PersistentStore::migrate(SqliteConnection& connection,
                                              const std::string& storedStructure) {
  nlohmann::json older = nlohmann::json::parse(storedStructure, nullptr, false);
  std::string why;
  if (!isAdditive(older, model_->structure(), &why)) {
    return storeError(StoreErrorCode::MigrationFailed,
                      "The store " + path_.string() + " cannot be migrated: " + why);
  }
  auto oldModel = ManagedObjectModel::fromJSON(descriptionFromStructure(older));
  if (!oldModel) {
    return storeError(StoreErrorCode::MigrationFailed,
                      "The store's model cannot be read: " + oldModel.error().description);
  }
  return connection.inTransaction([&]() -> std::optional<Error> {
    for (const EntityDescription* root : model_->rootEntities()) {
      // isAdditive() has made sure that parents are unchanged, so an entity found here was a root
      // in the old model too and has a table of its own.
      const EntityDescription* oldRoot = (*oldModel)->entityNamed(root->name());
      if (oldRoot == nullptr) {
        if (auto error = connection.execute(createTableSQL(root))) return error;
      } else {
        std::set<std::string> existing;
        for (const ColumnDescription& column : oldRoot->columns()) existing.insert(column.name);
        for (const ColumnDescription& column : root->columns()) {
          if (existing.count(column.name)) continue;
          // Existing rows hold NULL in the added column, as no default is given in the SQL.
          if (auto error =
                  connection.execute("ALTER TABLE " + quoted(root->name()) + " ADD COLUMN " +
                                     quoted(column.name) + " " + column.sqlType)) {
            return error;
          }
        }
      }
      for (const ColumnDescription& column : root->columns()) {
        if (!column.indexed) continue;
        if (auto error = connection.execute(createIndexSQL(root, column))) return error;
      }
    }
    Error error;
    auto statement = connection.prepare(
        std::string("INSERT OR REPLACE INTO ") + kMetadataTable + " (key, value) VALUES (?, ?)",
        &error);
    if (!statement) return error;
    statement->bind(1, std::string("model"));
    statement->bind(2, model_->structure().dump());
    if (statement->step() != 101) return connection.lastError("Store metadata");
    statement.reset();
    return connection.execute("PRAGMA user_version = " + std::to_string(model_->versionHash()));
  });
}

// Moves the counters above what the file holds, and never backwards. With a highest pk of 42 the
// next key is 43. After recreate() the table is empty and its maximum counts as 0, but a counter
// already at 43 stays there, so old ids are not used again.
std::optional<Error> PersistentStore::loadCounters(SqliteConnection& connection) {
  std::lock_guard lock(keyMutex_);
  int64_t maxOrder = 0;
  for (const EntityDescription* root : model_->rootEntities()) {
    Error error;
    auto statement = connection.prepare("SELECT max(pk) FROM " + quoted(root->name()), &error);
    if (!statement) return error;
    int64_t maxKey = statement->step() == 100 ? statement->integer(0) : 0;
    nextKey_[root] = std::max(nextKey_[root], maxKey + 1);
    for (const ColumnDescription& column : root->columns()) {
      // Link positions share one counter across all tables, so the maximum is taken over each
      // column whose name ends in "_order". The length test comes first because size() - 6 would
      // wrap around for a shorter name.
      if (column.name.size() < 6 || column.name.compare(column.name.size() - 6, 6, "_order")) {
        continue;
      }
      auto orders = connection.prepare(
          "SELECT max(" + quoted(column.name) + ") FROM " + quoted(root->name()), &error);
      if (!orders) return error;
      if (orders->step() == 100) maxOrder = std::max(maxOrder, orders->integer(0));
    }
  }
  int64_t current = nextOrder_.load();
  if (maxOrder + 1 > current) nextOrder_.store(maxOrder + 1);
  return std::nullopt;
}

PersistentStore::Lease::~Lease() {
  // A lease that was moved from holds no connection and gives nothing back. The store is held by
  // plain pointer, so it must outlive its leases.
  if (connection_) store_->giveBack(std::move(connection_));
}

// Takes an idle connection if there is one and opens another if not, so the pool grows to the
// number of leases held at once. Opening happens outside the lock, which lets other threads take
// and return connections meanwhile.
Result<std::shared_ptr<PersistentStore::Lease>> PersistentStore::acquire() {
  std::shared_ptr<SqliteConnection> connection;
  {
    std::lock_guard lock(poolMutex_);
    if (!idle_.empty()) {
      connection = std::move(idle_.back());
      idle_.pop_back();
    }
    // Counted before the connection exists, so that recreate() also waits for a thread that is
    // still opening one.
    ++lent_;
  }
  if (!connection) {
    auto opened = SqliteConnection::open(path_.string(), busyTimeoutMillis_);
    if (opened) {
      connection = *opened;
      connection->setStatementCounter(&statements_);
    } else {
      // A full or read-only disk can refuse a further connection while the ones open still
      // work: one that another thread has out comes back soon, so wait for it a while.
      std::unique_lock lock(poolMutex_);
      auto wait = std::chrono::milliseconds(std::max(busyTimeoutMillis_, kLeaseWaitMillis));
      // Only a connection lent out can come back: with none, the error stands.
      auto back = [this] { return !idle_.empty() || lent_ <= 1; };
      // The wait also ends when this caller's own count is the only one left, so the pool has to
      // be looked at again.
      if (poolIdle_.wait_for(lock, wait, back) && !idle_.empty()) {
        connection = std::move(idle_.back());
        idle_.pop_back();
      } else {
        // Undoes the count taken above. Others must hear of it: recreate() may be waiting for 0,
        // and another failed caller for a count of 1.
        --lent_;
        poolIdle_.notify_all();
        return opened.error();
      }
    }
  }
  return std::make_shared<Lease>(this, std::move(connection));
}

// Wakes all waiters because they wait for different things: acquire() for an idle connection,
// recreate() for a count of 0. Waking just one could pick a thread that cannot go on yet.
void PersistentStore::giveBack(std::shared_ptr<SqliteConnection> connection) {
  std::lock_guard lock(poolMutex_);
  idle_.push_back(std::move(connection));
  --lent_;
  poolIdle_.notify_all();
}

// The caller must not hold a lease, or the wait for a count of 0 would not end. The pool stays
// locked from then on, so acquire() blocks until the new file is ready. The pool mutex is taken
// before the write mutex; code that needs both must keep that order to avoid a deadlock.
std::optional<Error> PersistentStore::recreate() {
  std::unique_lock lock(poolMutex_);
  poolIdle_.wait(lock, [this] { return lent_ == 0; });
  std::lock_guard writing(writeMutex_);
  // The idle connections have to be closed before their file is removed.
  idle_.clear();
  generation_.fetch_add(1);
  // Only logged, because the next steps show whether it matters: if the old tables are still
  // there, createSchema() fails on its plain CREATE TABLE.
  if (auto error = destroy(path_)) ZUB_LOG_ERROR("PersistentStore: %s", error->description.c_str());
  auto connection = SqliteConnection::open(path_.string(), busyTimeoutMillis_);
  if (!connection) return connection.error();
  (*connection)->setStatementCounter(&statements_);
  if (auto error = createSchema(**connection)) return error;
  if (auto error = loadCounters(**connection)) return error;
  idle_.push_back(*connection);
  return std::nullopt;
}

// Pass the root: the counters are kept per root, and an entity below it would start a count of its
// own at 0. Nothing is written to the file, so a key whose record is not saved leaves a gap.
int64_t PersistentStore::allocatePrimaryKey(const EntityDescription* root) {
  std::lock_guard lock(keyMutex_);
  return nextKey_[root]++;
}

// The map is keyed by pointer, so `root` must be a root entity of this store's own model; at()
// throws for any other, even one of the same name.
const std::string& PersistentStore::selectColumns(const EntityDescription* root) const {
  return selectColumns_.at(root);
}

const std::string& PersistentStore::insertSQL(const EntityDescription* root) const {
  return insertSQL_.at(root);
}

}  // namespace platform
