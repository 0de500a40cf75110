#pragma once

#include <optional>
#include <vector>

#include "platform/Error.h"

namespace platform {

class ManagedObject;
class PersistentStore;
class SqliteConnection;

// Writes changed objects into their store's tables: an INSERT of every stored property of an
// inserted record, an UPDATE of only the changed properties of an updated one, a DELETE of a
// deleted one. Every value is a bound parameter. The caller holds the store's write lock and an
// open transaction, which it rolls back on an error. The thread of the objects' context.
class ChangeWriter {
 public:
  static std::optional<Error> write(PersistentStore& store, SqliteConnection& connection,
                                    const std::vector<ManagedObject*>& objects);
};

}  // namespace platform
