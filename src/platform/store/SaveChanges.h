#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/UserInfo.h"
#include "platform/store/ObjectID.h"
#include "platform/store/StoreValue.h"

namespace platform {

class PersistentStore;

// What one save wrote, as the save notification carries it: enough for another context of the
// same store to merge the save without reading the store (ManagedObjectContext::mergeChanges).
// Immutable once posted; any thread.
struct SaveChanges {
  struct Record {
    ObjectID id;
    // Written properties by index in the entity: every stored property of an inserted record,
    // the changed ones of an updated record, none of a deleted one.
    std::vector<std::pair<int, StoreValue>> values;
    std::vector<std::pair<int, int64_t>> orders;  // link positions of ordered memberships
    // Records whose to-many relationships gained or lost this record.
    std::vector<ObjectID> owners;
  };

  const PersistentStore* store = nullptr;
  std::vector<Record> inserted;
  std::vector<Record> updated;
  std::vector<Record> deleted;

  std::vector<ObjectID> insertedIDs() const { return ids(inserted); }
  std::vector<ObjectID> updatedIDs() const { return ids(updated); }
  std::vector<ObjectID> deletedIDs() const { return ids(deleted); }

  // The save notification's user info: "changes" holds this object
  // (std::shared_ptr<const SaveChanges>); "inserted", "updated" and "deleted" hold the ids
  // (std::shared_ptr<const std::vector<ObjectID>>).
  static UserInfo userInfo(std::shared_ptr<const SaveChanges> changes) {
    UserInfo info;
    info.setObject("inserted",
                   std::make_shared<const std::vector<ObjectID>>(changes->insertedIDs()));
    info.setObject("updated", std::make_shared<const std::vector<ObjectID>>(changes->updatedIDs()));
    info.setObject("deleted", std::make_shared<const std::vector<ObjectID>>(changes->deletedIDs()));
    info.setObject("changes", std::move(changes));
    return info;
  }
  // The changes in a save notification's user info, or nullptr.
  static std::shared_ptr<const SaveChanges> from(const UserInfo& info) {
    return info.object<const SaveChanges>("changes");
  }

 private:
  static std::vector<ObjectID> ids(const std::vector<Record>& records) {
    std::vector<ObjectID> result;
    result.reserve(records.size());
    for (const Record& record : records) result.push_back(record.id);
    return result;
  }
};

}  // namespace platform
