#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/ManagedObjectModel.h"
#include "platform/store/ObjectID.h"
#include "platform/store/StoreValue.h"

namespace platform {

class ManagedObjectContext;
class PrefetchedRows;

// One record of a context: its entity, its id and its property values. Record classes derive
// from it (through their generated accessor classes) and read and write their properties by
// index; code that only knows names uses valueForKey and its kin.
//
// An object belongs to the context that made it and is used on that context's thread only.
// It starts as a fault (values not read) when reached through a relationship or an id, and
// reads its row on first access. Setting a to-one relationship keeps its inverse in step; a
// to-many relationship is read through its to-one inverse. When its context is gone the object
// keeps the values it had and reaches no other object.
class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
 public:
  ManagedObject() = default;
  virtual ~ManagedObject() = default;
  ManagedObject(const ManagedObject&) = delete;
  ManagedObject& operator=(const ManagedObject&) = delete;

  const ObjectID& objectID() const { return id_; }
  const EntityDescription* entity() const { return entity_; }
  std::shared_ptr<ManagedObjectContext> managedObjectContext() const { return context_.lock(); }

  bool isFault() const { return state_ == State::Fault; }
  bool isInserted() const { return inserted_; }
  bool isUpdated() const { return !inserted_ && !deleted_ && changedCount_ > 0; }
  bool isDeleted() const { return deleted_; }
  bool hasChanges() const { return inserted_ || deleted_ || changedCount_ > 0; }
  // The record was deleted from the store by another context's save, or could not be read.
  bool isUnavailable() const { return state_ == State::Unavailable; }
  // The object shows another context's changes that could not be saved yet
  // (ManagedObjectContext::holdChanges); this context does not save them.
  bool isHeld() const { return held_; }

  // By property name. An unknown name, or one of the wrong kind, is a programming error: it is
  // logged and reads as nothing.
  StoreValue valueForKey(const std::string& key);
  void setValueForKey(const std::string& key, StoreValue value);
  std::shared_ptr<ManagedObject> objectForKey(const std::string& key);
  void setObjectForKey(const std::string& key, const std::shared_ptr<ManagedObject>& target);
  std::vector<std::shared_ptr<ManagedObject>> objectsForKey(const std::string& key);

 protected:
  // By property index in the entity (the generated accessors use these).
  const StoreValue& primitiveValue(int index);
  void setPrimitiveValue(int index, StoreValue value);
  std::shared_ptr<ManagedObject> toOneValue(int index);
  void setToOneValue(int index, const std::shared_ptr<ManagedObject>& target);
  // Members of a to-many relationship, in link order (ordered) or by id (unordered).
  std::vector<std::shared_ptr<ManagedObject>> toManyValue(int index);
  size_t toManyCount(int index);
  // Links `member` (sets its inverse to this object) or unlinks it (empties its inverse).
  void addToManyValue(int index, const std::shared_ptr<ManagedObject>& member);
  void removeToManyValue(int index, const std::shared_ptr<ManagedObject>& member);

 private:
  friend class ManagedObjectContext;
  friend class RelationshipSet;
  friend class RelationshipPrefetch;
  friend class HeldChanges;
  friend class ChangeWriter;
  enum class State { Fault, Loaded, Unavailable };

  bool fireFault();
  const PropertyDescription* property(int index, PropertyDescription::Kind kind) const;
  void markChanged(int index);

  const EntityDescription* entity_ = nullptr;
  ObjectID id_;
  std::weak_ptr<ManagedObjectContext> context_;
  State state_ = State::Fault;
  bool inserted_ = false;
  bool deleted_ = false;
  bool held_ = false;
  std::vector<StoreValue> values_;
  std::vector<int64_t> orders_;
  std::vector<uint8_t> changed_;
  size_t changedCount_ = 0;
  std::vector<ObjectID> oldOwners_;  // targets this record left since its last save
  std::vector<std::optional<std::vector<ObjectID>>> members_;  // to-many cache by index
  std::shared_ptr<PrefetchedRows> prefetched_;  // what the fetch of this object read ahead
};

// The live to-many relationship of one object, as a mutable collection: adding links a member,
// removing unlinks it. Thread of the owner's context.
class RelationshipSet {
 public:
  RelationshipSet(std::shared_ptr<ManagedObject> owner, int index)
      : owner_(std::move(owner)), index_(index) {}
  std::vector<std::shared_ptr<ManagedObject>> objects() const {
    return owner_ ? owner_->toManyValue(index_) : std::vector<std::shared_ptr<ManagedObject>>{};
  }
  size_t count() const { return owner_ ? owner_->toManyCount(index_) : 0; }
  void add(const std::shared_ptr<ManagedObject>& member) {
    if (owner_) owner_->addToManyValue(index_, member);
  }
  void remove(const std::shared_ptr<ManagedObject>& member) {
    if (owner_) owner_->removeToManyValue(index_, member);
  }

 private:
  std::shared_ptr<ManagedObject> owner_;
  int index_;
};

}  // namespace platform
