/*
 * Reads and writes one record's values in memory, by index or by name, and keeps both ends of a
 * relationship in step. An access first turns a fault into a loaded object through the context,
 * then works on values_. A write stores the value, flags the property and reports the object to
 * the context, which saves it later. A link is kept on its to-one side as the target's id, so the
 * to-many calls either ask the context for members or set the member's to-one inverse.
 */
#include "platform/store/ManagedObject.h"

#include <algorithm>

#include "platform/Log.h"
#include "platform/store/ManagedObjectContext.h"

namespace platform {
namespace {

// primitiveValue returns a reference, so an index out of range needs a null value that outlives
// the call.
const StoreValue kNothing;

}  // namespace

// Gatekeeper for the index-based calls: a null result means that the index is out of range or
// names another kind of property. The error is already logged, so callers just return.
const PropertyDescription* ManagedObject::property(int index,
                                                   PropertyDescription::Kind kind) const {
  if (entity_ == nullptr || index < 0 || index >= static_cast<int>(entity_->properties().size())) {
    ZUB_LOG_ERROR("ManagedObject: no property %d in %s", index,
                  entity_ ? entity_->name().c_str() : "(no entity)");
    return nullptr;
  }
  const PropertyDescription* description = entity_->properties()[index];
  if (description->kind != kind) {
    ZUB_LOG_ERROR("ManagedObject: %s.%s used as the wrong kind of property",
                  entity_->name().c_str(), description->name.c_str());
    return nullptr;
  }
  return description;
}

// True only when values_ can be used. A read that fails on an error leaves the object a fault, so
// the next access tries again; an Unavailable object is not read again.
bool ManagedObject::fireFault() {
  if (state_ == State::Fault) {
    auto context = context_.lock();
    if (!context || !context->fulfillFault(*this)) return false;
  }
  return state_ == State::Loaded;
}

// changedCount_ counts distinct properties: setting the same one twice adds 1, not 2. Call this
// after the value is stored. noteChanged also gives the context a strong reference, which keeps an
// edited object alive until the save.
void ManagedObject::markChanged(int index) {
  if (!changed_[index]) {
    changed_[index] = 1;
    ++changedCount_;
  }
  if (auto context = context_.lock()) context->noteChanged(*this);
}

const StoreValue& ManagedObject::primitiveValue(int index) {
  if (entity_ == nullptr || index < 0 || index >= static_cast<int>(values_.size())) return kNothing;
  // The result is not checked: when the read fails, or the context is gone, the caller gets the
  // value held so far, which is null for an object that was never loaded.
  fireFault();
  return values_[index];
}

void ManagedObject::setPrimitiveValue(int index, StoreValue value) {
  const PropertyDescription* description = property(index, PropertyDescription::Kind::Attribute);
  if (description == nullptr || deleted_ || !fireFault()) return;
  // Writing an equal value is no change, so it neither flags the property nor brings the object
  // into the next save.
  if (values_[index] == value) return;
  values_[index] = std::move(value);
  markChanged(index);
}

std::shared_ptr<ManagedObject> ManagedObject::toOneValue(int index) {
  if (property(index, PropertyDescription::Kind::ToOne) == nullptr || !fireFault()) return nullptr;
  const auto* target = std::get_if<ObjectID>(&values_[index]);
  if (target == nullptr) return nullptr;
  auto context = context_.lock();
  // The target may come back as a fault. Whether its row exists shows when its values are first
  // read.
  return context ? context->objectWithID(*target) : nullptr;
}

// Sets this side first, then repairs the other side according to the kind of the inverse. The
// checks come before the first write, so a refused target leaves both objects as they were.
void ManagedObject::setToOneValue(int index, const std::shared_ptr<ManagedObject>& target) {
  const PropertyDescription* description = property(index, PropertyDescription::Kind::ToOne);
  auto context = context_.lock();
  if (description == nullptr || !context || deleted_ || !fireFault()) return;
  if (target) {
    if (target->context_.lock() != context ||
        !target->entity_->isKindOf(description->destination)) {
      ZUB_LOG_ERROR("ManagedObject: %s.%s cannot point at %s", entity_->name().c_str(),
                    description->name.c_str(), target->id_.description().c_str());
      return;
    }
    // The target has to be loaded because a one-to-one link reads and overwrites its inverse value
    // below; a target whose row is gone is refused here.
    if (target->deleted_ || !target->fireFault()) return;
  }
  StoreValue newValue = target ? StoreValue(target->id_) : StoreValue();
  // Setting the same target again stops here, so a member added twice to an ordered relationship
  // keeps its order key and its place.
  if (values_[index] == newValue) return;
  const PropertyDescription* inverse = description->inverse;

  std::shared_ptr<ManagedObject> previous;
  if (const auto* old = std::get_if<ObjectID>(&values_[index])) {
    // The target being left goes into the save record as an owner. Without it, other contexts
    // would refresh the new target's member list but keep this object in the old one's.
    oldOwners_.push_back(*old);
    previous = context->objectWithID(*old);
  }
  values_[index] = newValue;
  if (description->orderColumn >= 0) {
    // A fresh order key for each new link; an emptied link falls back to 0.
    orders_[index] = target ? context->persistentStore()->nextOrderKey() : 0;
  }
  markChanged(index);

  // With a to-many inverse the link lives on this side alone, so the two owners have no value to
  // change. Their cached member lists are now out of date and are read again on next use.
  if (inverse->isToMany()) {
    if (previous) context->invalidateMembers(previous->id_);
    if (target) context->invalidateMembers(target->id_);
    return;
  }
  // One-to-one: the old target lets go of this object, the new target's old partner lets go
  // of the new target, and the new target points back.
  auto self = shared_from_this();
  // The old target is cleared only if it still points here; by now it may belong to another
  // partner.
  if (previous && previous->fireFault() && !previous->deleted_ &&
      previous->values_[inverse->index] == StoreValue(id_)) {
    previous->oldOwners_.push_back(id_);
    previous->values_[inverse->index] = StoreValue();
    previous->markChanged(inverse->index);
  }
  if (target) {
    if (const auto* partnerID = std::get_if<ObjectID>(&target->values_[inverse->index])) {
      auto partner = context->objectWithID(*partnerID);
      // If the target already pointed at this object, the partner is this object, and clearing it
      // would wipe the value stored above. Example: A takes Y, which belonged to B; B's link is
      // emptied, then Y points at A.
      if (partner && partner.get() != this && partner->fireFault() && !partner->deleted_) {
        partner->oldOwners_.push_back(target->id_);
        partner->values_[index] = StoreValue();
        partner->markChanged(index);
      }
      target->oldOwners_.push_back(*partnerID);
    }
    target->values_[inverse->index] = StoreValue(id_);
    target->markChanged(inverse->index);
  }
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObject::toManyValue(int index) {
  std::vector<std::shared_ptr<ManagedObject>> result;
  const PropertyDescription* description = property(index, PropertyDescription::Kind::ToMany);
  auto context = context_.lock();
  if (description == nullptr || !context) return result;
  // Members come back as objects that may still be faults; the ids alone are enough to build the
  // list.
  for (const ObjectID& id : context->members(*this, description)) {
    if (auto member = context->objectWithID(id)) result.push_back(std::move(member));
  }
  return result;
}

size_t ManagedObject::toManyCount(int index) {
  const PropertyDescription* description = property(index, PropertyDescription::Kind::ToMany);
  auto context = context_.lock();
  if (description == nullptr || !context) return 0;
  // Counts ids without making member objects.
  return context->members(*this, description).size();
}

void ManagedObject::addToManyValue(int index, const std::shared_ptr<ManagedObject>& member) {
  const PropertyDescription* description = property(index, PropertyDescription::Kind::ToMany);
  if (description == nullptr || !member || deleted_) return;
  if (!member->entity_->isKindOf(description->destination)) {
    ZUB_LOG_ERROR("ManagedObject: %s cannot join %s.%s", member->id_.description().c_str(),
                  entity_->name().c_str(), description->name.c_str());
    return;
  }
  // Adding is a write to the member, not to this object: the member becomes the changed record and
  // leaves its former owner in the same step.
  member->setToOneValue(description->inverse->index, shared_from_this());
}

void ManagedObject::removeToManyValue(int index, const std::shared_ptr<ManagedObject>& member) {
  const PropertyDescription* description = property(index, PropertyDescription::Kind::ToMany);
  if (description == nullptr || !member || !member->entity_->isKindOf(description->destination)) {
    return;
  }
  // A member that now belongs to another owner is left alone; otherwise removing it here would cut
  // that other link.
  if (member->primitiveValue(description->inverse->index) == StoreValue(id_)) {
    member->setToOneValue(description->inverse->index, nullptr);
  }
}

StoreValue ManagedObject::valueForKey(const std::string& key) {
  const PropertyDescription* description = entity_ ? entity_->propertyNamed(key) : nullptr;
  if (description == nullptr || description->isToMany()) {
    ZUB_LOG_ERROR("ManagedObject: no value for key %s", key.c_str());
    return {};
  }
  return primitiveValue(description->index);
}

void ManagedObject::setValueForKey(const std::string& key, StoreValue value) {
  const PropertyDescription* description = entity_ ? entity_->propertyNamed(key) : nullptr;
  if (description == nullptr || !description->isAttribute()) {
    ZUB_LOG_ERROR("ManagedObject: no attribute %s", key.c_str());
    return;
  }
  // Null fits an attribute of whatever type. Otherwise strings need std::string, dates need
  // double, and the remaining types need int64_t, with no conversion: a double given for an
  // integer attribute is refused.
  bool fits = platform::isNull(value);
  switch (description->type) {
    case AttributeType::String:
      fits = fits || std::holds_alternative<std::string>(value);
      break;
    case AttributeType::Date:
      fits = fits || std::holds_alternative<double>(value);
      break;
    default:
      fits = fits || std::holds_alternative<int64_t>(value);
      break;
  }
  if (!fits) {
    ZUB_LOG_ERROR("ManagedObject: a value of the wrong type for %s", key.c_str());
    return;
  }
  setPrimitiveValue(description->index, std::move(value));
}

std::shared_ptr<ManagedObject> ManagedObject::objectForKey(const std::string& key) {
  const PropertyDescription* description = entity_ ? entity_->propertyNamed(key) : nullptr;
  if (description == nullptr) return nullptr;
  // A name of the wrong kind is caught by the index-based call, which logs it and returns null.
  return toOneValue(description->index);
}

void ManagedObject::setObjectForKey(const std::string& key,
                                    const std::shared_ptr<ManagedObject>& target) {
  const PropertyDescription* description = entity_ ? entity_->propertyNamed(key) : nullptr;
  if (description == nullptr) {
    ZUB_LOG_ERROR("ManagedObject: no relationship %s", key.c_str());
    return;
  }
  setToOneValue(description->index, target);
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObject::objectsForKey(const std::string& key) {
  const PropertyDescription* description = entity_ ? entity_->propertyNamed(key) : nullptr;
  if (description == nullptr) return {};
  return toManyValue(description->index);
}

}  // namespace platform
