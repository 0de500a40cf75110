/*
 * Looks up and edits rows in a hash map whose nodes stay put when it grows, so a row pointer or
 * reference holds until that row is erased.
 */
#include "platform/store/PrefetchedRows.h"

namespace platform {

PrefetchedRows::Row* PrefetchedRows::find(const ObjectID& id) {
  auto it = rows_.find(id);
  return it == rows_.end() ? nullptr : &it->second;
}

PrefetchedRows::Row& PrefetchedRows::add(const ObjectID& id, size_t propertyCount) {
  auto [it, added] = rows_.try_emplace(id);
  // A row already there keeps its contents, and `propertyCount` is then ignored.
  if (added) {
    it->second.values.assign(propertyCount, StoreValue());
    it->second.orders.assign(propertyCount, 0);
    it->second.members.assign(propertyCount, std::nullopt);
  }
  return it->second;
}

void PrefetchedRows::erase(const ObjectID& id) { rows_.erase(id); }

void PrefetchedRows::forgetMembers(const ObjectID& id) {
  if (Row* row = find(id)) {
    for (auto& members : row->members) members.reset();
  }
}

}  // namespace platform
