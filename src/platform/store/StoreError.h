#pragma once

namespace platform {

// Errors of the object store, in the domain "ObjectStore".
inline constexpr const char* kStoreErrorDomain = "ObjectStore";

enum class StoreErrorCode : long {
  InvalidModel = 1,       // the model description is malformed
  Incompatible = 2,       // the store was made with another model; open with migration
  MigrationFailed = 3,    // the model change is not additive
  NotAStore = 4,          // the file is not a store of this kind
  SQLite = 5,             // SQLite reported an error (userInfo "sqliteCode")
  InvalidRequest = 6,     // an unknown entity or property in a request
  ObjectUnavailable = 7,  // the record is gone from the store
};

}  // namespace platform
