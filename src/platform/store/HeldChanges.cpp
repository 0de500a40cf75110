/*
 * Lays a set of unsaved changes over a context's own objects and later turns them into plain
 * loaded state. hold() takes insertions, then updates, then deletions, marks each object it
 * reaches as held, and returns the records it could show. release() settles one object with its
 * record and removes its change marks. Both put values in through apply().
 */
#include "platform/store/HeldChanges.h"

#include <algorithm>

#include "platform/Log.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"

namespace platform {

void HeldChanges::apply(ManagedObject& object, const SaveChanges::Record& record) {
  for (const auto& [index, value] : record.values) {
    if (index < 0 || static_cast<size_t>(index) >= object.values_.size()) continue;
    object.values_[index] = value;
    // changedCount_ counts marked properties, not assignments, so setting the same property twice
    // adds 1.
    if (!object.changed_[index]) {
      object.changed_[index] = 1;
      ++object.changedCount_;
    }
  }
  for (const auto& [index, order] : record.orders) {
    if (index >= 0 && static_cast<size_t>(index) < object.orders_.size()) {
      object.orders_[index] = order;
    }
  }
}

std::shared_ptr<const SaveChanges> HeldChanges::hold(ManagedObjectContext& context,
                                                     const SaveChanges& changes) {
  auto seen = std::make_shared<SaveChanges>();
  seen->store = changes.store;
  auto invalidate = [&](const SaveChanges::Record& record) {
    for (const ObjectID& owner : record.owners) context.invalidateMembers(owner);
  };

  for (const SaveChanges::Record& record : changes.inserted) {
    std::shared_ptr<ManagedObject> object = context.registered(record.id);
    // Read before held_ is set below. An insertion that is already held is reported as an update:
    // holding the same record twice gives it first under inserted, then under updated.
    const bool known = object && object->held_;
    if (!object) {
      const EntityDescription* entity = context.model().entityNamed(record.id.entityName());
      // An entity this context's model does not know is passed over, and its record is left out of
      // the result.
      if (entity == nullptr) continue;
      object = context.makeObject(entity, record.id);
      context.registerObject(object);
    }
    context.dropPrefetchedRow(record.id);
    object->state_ = ManagedObject::State::Loaded;
    object->inserted_ = true;
    object->deleted_ = false;
    object->held_ = true;
    apply(*object, record);
    context.noteChanged(*object);
    invalidate(record);
    (known ? seen->updated : seen->inserted).push_back(record);
  }

  for (const SaveChanges::Record& record : changes.updated) {
    std::shared_ptr<ManagedObject> object = context.objectWithID(record.id);
    if (!object) continue;
    const bool known = object->held_;
    // The record may carry just some of the properties, so the others are read first. An object
    // already held skips this, as it may be an insertion whose row is not in the store yet.
    if (!known && !context.fulfillFault(*object)) {
      ZUB_LOG_ERROR("ManagedObjectContext: %s cannot be read; its unsaved change is not shown",
                    record.id.description().c_str());
      continue;
    }
    object->held_ = true;
    apply(*object, record);
    context.noteChanged(*object);
    invalidate(record);
    seen->updated.push_back(record);
  }

  for (const SaveChanges::Record& record : changes.deleted) {
    std::shared_ptr<ManagedObject> object = context.objectWithID(record.id);
    if (!object) continue;
    // A deletion only sets flags; the object's values stay as they were.
    object->deleted_ = true;
    object->held_ = true;
    context.noteChanged(*object);
    invalidate(record);
    seen->deleted.push_back(record);
  }
  return seen;
}

void HeldChanges::release(ManagedObjectContext& context, ManagedObject& object,
                          const SaveChanges::Record& record) {
  // Has to come before the resets below: apply() marks properties as changed, and in the reverse
  // order the released object would still look changed.
  apply(object, record);
  object.state_ = ManagedObject::State::Loaded;
  object.held_ = false;
  object.inserted_ = false;
  object.deleted_ = false;
  std::fill(object.changed_.begin(), object.changed_.end(), 0);
  object.changedCount_ = 0;
  object.oldOwners_.clear();
  // The id has to leave both containers, or the context would still list a settled object among
  // its changes.
  context.changed_.erase(object.id_);
  std::erase(context.changeOrder_, object.id_);
}

}  // namespace platform
