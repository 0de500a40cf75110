/*
 * Wraps an SQLite handle whose prepared statements are cached by their SQL text and lent out as
 * SqliteStatement objects. Open sets up the file, the busy timeout and the journal mode before
 * anyone gets the connection. A borrowed statement must be gone before the connection is, and
 * before the same SQL is prepared again, because both borrowers would share one cursor and one set
 * of bindings. Failures become Errors through sqliteError, with the SQLite code and the system's
 * error number in the user info, where storeConditionOf looks for them.
 */
#include "platform/store/SqliteConnection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/store/StoreError.h"

namespace platform {
namespace {

// A store on a read-only disk is reported as one that cannot be opened (its journal files cannot
// be made), with the error number of SQLite's last try, which need not say why: the folder's
// own answer does.
Error withWriteAccess(Error error, const std::string& path) {
  const nlohmann::json* code = error.userInfo.json("sqliteCode");
  // The low byte of an extended code is its primary code: 526 (SQLITE_CANTOPEN_ISDIR) gives 14,
  // SQLITE_CANTOPEN.
  const int primary = code != nullptr && code->is_number_integer() ? code->get<int>() & 0xff : 0;
  if (primary != SQLITE_CANTOPEN && primary != SQLITE_READONLY) return error;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare file name has no parent path and lies in the current folder.
  const std::string folder = parent.empty() ? std::string(".") : parent.string();
  // The access call must fail before errno is read. Other reasons, such as a missing folder, leave
  // SQLite's number in place.
  if (::access(folder.c_str(), W_OK) != 0 &&
      (errno == EROFS || errno == EACCES || errno == EPERM)) {
    error.userInfo.set("systemErrno", errno);
  }
  return error;
}

}  // namespace

Error sqliteError(int code, const std::string& message, int systemErrno) {
  UserInfo info;
  info.set("sqliteCode", code);
  // Zero means no system error, so the key is left out.
  if (systemErrno != 0) info.set("systemErrno", systemErrno);
  return Error(kStoreErrorDomain, static_cast<long>(StoreErrorCode::SQLite), message, info);
}

// Resetting ends the statement's hold on its read; finalizing is left to the connection, whose
// cache owns it.
SqliteStatement::~SqliteStatement() {
  if (statement_ != nullptr) {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
}

void SqliteStatement::bind(int index, const StoreValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so `value` may go before the statement is
    // stepped.
    sqlite3_bind_text(statement_, index, text->data(), static_cast<int>(text->size()),
                      SQLITE_TRANSIENT);
  } else if (const auto* real = std::get_if<double>(&value)) {
    sqlite3_bind_double(statement_, index, *real);
  } else if (const auto* integer = std::get_if<int64_t>(&value)) {
    sqlite3_bind_int64(statement_, index, *integer);
  } else if (const auto* id = std::get_if<ObjectID>(&value)) {
    sqlite3_bind_int64(statement_, index, id->primaryKey());
  } else {
    sqlite3_bind_null(statement_, index);
  }
}

int SqliteStatement::step() { return sqlite3_step(statement_); }

bool SqliteStatement::isNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

int64_t SqliteStatement::integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::string SqliteStatement::text(int column) const {
  // The text is fetched before its length because fetching may convert the column and change its
  // size. NULL reads as an empty string; isNull tells the two apart.
  const auto* data = sqlite3_column_text(statement_, column);
  if (data == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(data),
                     static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
}

StoreValue SqliteStatement::value(int column) const {
  switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER:
      // The braces name int64_t because SQLite's own 64-bit type may be a different one, which
      // would not match the variant's alternative directly.
      return int64_t{sqlite3_column_int64(statement_, column)};
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement_, column);
    case SQLITE_TEXT:
    case SQLITE_BLOB:
      return text(column);
    default:
      return std::monostate{};
  }
}

Result<std::shared_ptr<SqliteConnection>> SqliteConnection::open(const std::string& path,
                                                                 int busyTimeoutMillis) {
  // A new store is made for its owner only; SQLite gives its journal files the store's mode.
  int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // O_EXCL makes this fail for a file that exists, which is left as it is; any other failure shows
  // up when SQLite opens the path.
  if (made >= 0) ::close(made);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(
      path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still hands back a handle. Its message and error number are taken
    // before it is closed, and closing a null handle does nothing.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int systemErrno = db ? sqlite3_system_errno(db) : 0;
    sqlite3_close(db);
    return withWriteAccess(
        sqliteError(rc, "Cannot open the store at " + path + ": " + message, systemErrno), path);
  }
  // The connection owns the handle from here on, so the early returns below close it.
  std::shared_ptr<SqliteConnection> connection(new SqliteConnection(db));
  // The timeout comes before the first statement, so that setting the journal mode can already
  // wait for a lock.
  sqlite3_busy_timeout(db, busyTimeoutMillis);
  sqlite3_extended_result_codes(db, 1);
  // The first statement reads the file: a file that is no database fails here.
  if (auto error = connection->execute("PRAGMA journal_mode=WAL")) {
    return withWriteAccess(*error, path);
  }
  if (auto error = connection->execute("PRAGMA synchronous=NORMAL")) {
    return withWriteAccess(*error, path);
  }
  return connection;
}

SqliteConnection::~SqliteConnection() {
  // Statements go first, as sqlite3_close refuses to close a connection that still has some.
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  sqlite3_close(db_);
}

std::optional<Error> SqliteConnection::execute(const std::string& sql) {
  countStatement();
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return std::nullopt;
  std::string text = message ? message : sqlite3_errstr(rc);
  // SQLite allocated the message, so SQLite has to free it, after it has been copied.
  sqlite3_free(message);
  return sqliteError(rc, text, sqlite3_system_errno(db_));
}

std::optional<Error> SqliteConnection::inTransaction(
    const std::function<std::optional<Error>()>& body) {
  // IMMEDIATE takes the write lock at the start, so waiting for another writer happens before
  // `body` runs. SQLite does not nest BEGIN, so `body` must not call inTransaction on this
  // connection.
  if (auto error = execute("BEGIN IMMEDIATE")) return error;
  if (auto error = body()) {
    execute("ROLLBACK");
    return error;
  }
  if (auto error = execute("COMMIT")) {
    // A failed COMMIT can leave the transaction open, which would make the next BEGIN fail. The
    // caller gets the COMMIT error, not the outcome of the rollback.
    execute("ROLLBACK");
    return error;
  }
  return std::nullopt;
}

std::unique_ptr<SqliteStatement> SqliteConnection::prepare(const std::string& sql, Error* error) {
  countStatement();
  auto it = statements_.find(sql);
  if (it != statements_.end()) return std::make_unique<SqliteStatement>(it->second);
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
  if (rc != SQLITE_OK) {
    // The error is read before another SQLite call can replace it.
    if (error) *error = lastError("Cannot prepare a store statement");
    sqlite3_finalize(statement);
    return nullptr;
  }
  statements_[sql] = statement;
  return std::make_unique<SqliteStatement>(statement);
}

// Call it straight after the failing call, since later calls on the connection overwrite what it
// reads.
Error SqliteConnection::lastError(const std::string& context) const {
  return sqliteError(sqlite3_extended_errcode(db_), context + ": " + sqlite3_errmsg(db_),
                     sqlite3_system_errno(db_));
}

}  // namespace platform
