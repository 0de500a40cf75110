#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// The identity of one stored record: its concrete entity's name and its primary key in the
// store. A plain value: copy it freely and hand it to any thread, then turn it back into an
// object of another context with ManagedObjectContext::objectWithID. Ids are permanent from the
// moment an object is inserted. An empty id (entityName() empty) names no record.
class ObjectID {
 public:
  ObjectID() = default;
  ObjectID(std::string entityName, int64_t primaryKey)
      : entityName_(std::move(entityName)), primaryKey_(primaryKey) {}

  const std::string& entityName() const { return entityName_; }
  int64_t primaryKey() const { return primaryKey_; }
  bool empty() const { return entityName_.empty(); }

  // "Entity/42", for logs.
  std::string description() const { return entityName_ + "/" + std::to_string(primaryKey_); }

  friend bool operator==(const ObjectID& a, const ObjectID& b) {
    return a.primaryKey_ == b.primaryKey_ && a.entityName_ == b.entityName_;
  }
  friend bool operator!=(const ObjectID& a, const ObjectID& b) { return !(a == b); }
  friend bool operator<(const ObjectID& a, const ObjectID& b) {
    if (a.entityName_ != b.entityName_) return a.entityName_ < b.entityName_;
    return a.primaryKey_ < b.primaryKey_;
  }

 private:
  std::string entityName_;
  int64_t primaryKey_ = 0;
};

struct ObjectIDHash {
  size_t operator()(const ObjectID& id) const {
    return std::hash<std::string>()(id.entityName()) * 31 + std::hash<int64_t>()(id.primaryKey());
  }
};

}  // namespace platform
