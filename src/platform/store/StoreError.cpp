/*
 * Sorts an error into a StoreCondition: first by domain, then by store code, and for SQLite errors
 * by the result code and system error number that sqliteError put in the user info. Errors of
 * other domains are Other.
 */
#include "platform/store/StoreError.h"

#include <sqlite3.h>

#include <cerrno>

namespace platform {
namespace {

// A missing or non-integer entry gives `fallback`.
int integerOf(const UserInfo& info, const std::string& key, int fallback) {
  const nlohmann::json* value = info.json(key);
  return value != nullptr && value->is_number_integer() ? value->get<int>() : fallback;
}

}  // namespace

StoreCondition storeConditionOf(const Error& error) {
  if (error.domain != kStoreErrorDomain) return StoreCondition::Other;
  switch (static_cast<StoreErrorCode>(error.code)) {
    case StoreErrorCode::Damaged:
    case StoreErrorCode::NotAStore:
    case StoreErrorCode::MigrationFailed:
      return StoreCondition::Damaged;
    case StoreErrorCode::SQLite:
      break;
    default:
      return StoreCondition::Other;
  }
  // Without a code, SQLITE_ERROR leads to Other.
  const int code = integerOf(error.userInfo, "sqliteCode", SQLITE_ERROR);
  const int systemErrno = integerOf(error.userInfo, "systemErrno", 0);
  // The operating system's error refines SQLite's only where SQLite reports a failed call.
  const bool noSpace = systemErrno == ENOSPC || systemErrno == EDQUOT;
  const bool notWritable = systemErrno == EROFS || systemErrno == EACCES || systemErrno == EPERM;
  // Extended codes are cut to their primary one: 778 (SQLITE_IOERR_WRITE) becomes 10,
  // SQLITE_IOERR.
  switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return StoreCondition::Damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return StoreCondition::Busy;
    case SQLITE_FULL:
      return StoreCondition::Full;
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return StoreCondition::ReadOnly;
    case SQLITE_CANTOPEN:
      if (noSpace) return StoreCondition::Full;
      // The system number may be the folder's answer recorded by withWriteAccess.
      return notWritable ? StoreCondition::ReadOnly : StoreCondition::Other;
    case SQLITE_IOERR:
      if (noSpace) return StoreCondition::Full;
      // Only EROFS counts here; EACCES and EPERM stay Unreadable.
      if (systemErrno == EROFS) return StoreCondition::ReadOnly;
      return StoreCondition::Unreadable;
    default:
      return StoreCondition::Other;
  }
}

}  // namespace platform
