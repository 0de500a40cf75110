#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/Error.h"
#include "platform/store/StoreValue.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// A prepared statement borrowed from a connection's cache; reset and unbound when it goes.
// Values are always bound, never spliced into the SQL text.
class SqliteStatement {
 public:
  explicit SqliteStatement(sqlite3_stmt* statement) : statement_(statement) {}
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Binds `value` to the 1-based parameter `index` (an ObjectID binds its primary key).
  void bind(int index, const StoreValue& value);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();

  bool isNull(int column) const;
  int64_t integer(int column) const;
  std::string text(int column) const;
  // The column as stored: nothing, an integer, a real or a text.
  StoreValue value(int column) const;

 private:
  sqlite3_stmt* statement_;
};

// One SQLite connection with a cache of prepared statements. One thread at a time (the
// store's pool lends it out).
class SqliteConnection {
 public:
  // Opens (creating when missing) the database at `path`, in WAL mode with synchronous=NORMAL; a
  // statement waits up to `busyTimeoutMillis` for another connection's lock.
  static Result<std::shared_ptr<SqliteConnection>> open(const std::string& path,
                                                        int busyTimeoutMillis = 10000);
  ~SqliteConnection();

  // Runs SQL without parameters (schema and transaction statements).
  std::optional<Error> execute(const std::string& sql);
  // Runs `body` inside a write transaction (BEGIN IMMEDIATE) that is committed when it succeeds
  // and rolled back when it or the commit fails.
  std::optional<Error> inTransaction(const std::function<std::optional<Error>()>& body);
  // A cached statement for `sql`, or nullptr with `error` set.
  std::unique_ptr<SqliteStatement> prepare(const std::string& sql, Error* error);
  // The connection's last error as an Error value, with `context` in front.
  Error lastError(const std::string& context) const;

  // Counts every statement run through execute() or prepare() into `counter` (nullptr: none).
  // The counter must outlive the connection or be unset first.
  void setStatementCounter(std::atomic<uint64_t>* counter) { counter_ = counter; }

  sqlite3* handle() const { return db_; }

 private:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  void countStatement() {
    if (counter_ != nullptr) counter_->fetch_add(1, std::memory_order_relaxed);
  }

  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
  std::atomic<uint64_t>* counter_ = nullptr;
};

// An Error of the store's domain for an SQLite result code (and the operating system's error
// number behind it, when there is one).
Error sqliteError(int code, const std::string& message, int systemErrno = 0);

}  // namespace platform
