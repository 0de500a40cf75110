#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/store/ObjectID.h"
#include "platform/store/StoreValue.h"

namespace platform {

// Records that a fetch read ahead along its relationshipKeyPathsForPrefetching: for each record
// the property values its object takes when its fault fires, and the members of its to-many
// relationships once they are known. The fetched objects hold it, so the rows live as long as
// the results are in use; the context that read them drops a row (or its members) as soon as a
// save, a merge or a change makes it stale. Thread of that context.
class PrefetchedRows {
 public:
  struct Row {
    std::vector<StoreValue> values;  // by property index, as the object keeps them
    std::vector<int64_t> orders;
    std::vector<std::optional<std::vector<ObjectID>>> members;  // to-many members by index
  };

  // The row of `id`, or nullptr.
  Row* find(const ObjectID& id);
  // The row of `id`, made with room for `propertyCount` properties when it is new.
  Row& add(const ObjectID& id, size_t propertyCount);
  void erase(const ObjectID& id);
  // Forgets the to-many members known for `id`, keeping its values.
  void forgetMembers(const ObjectID& id);

  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }

 private:
  std::unordered_map<ObjectID, Row, ObjectIDHash> rows_;
};

}  // namespace platform
