#pragma once

#include "platform/Error.h"

namespace platform {

// Errors of the object store, in the domain "ObjectStore".
inline constexpr const char* kStoreErrorDomain = "ObjectStore";

enum class StoreErrorCode : long {
  InvalidModel = 1,       // the model description is malformed
  Incompatible = 2,       // the store was made with another model; open with migration
  MigrationFailed = 3,    // the model change is not additive
  NotAStore = 4,          // the file is not a store of this kind
  SQLite = 5,             // SQLite reported an error (userInfo "sqliteCode", "systemErrno")
  InvalidRequest = 6,     // an unknown entity or property in a request
  ObjectUnavailable = 7,  // the record is gone from the store
  Damaged = 8,            // SQLite's quick check found the file damaged
};

// What an error of opening or saving a store says about the store's file.
enum class StoreCondition {
  // The file cannot be used as it is, now or later: SQLite finds it corrupt or no database, its
  // quick check fails, or it holds no store of this model (nor one that can be migrated).
  Damaged,
  // Conditions of the moment, which leave the file as it was:
  Busy,        // another connection holds a lock for longer than the store waits
  Full,        // the disk (or the user's quota) is full
  ReadOnly,    // the file, its folder or its file system cannot be written
  Unreadable,  // an input/output error
  Other,       // anything else: a missing folder, no memory, a store that needs migrating
};

StoreCondition storeConditionOf(const Error& error);

}  // namespace platform
