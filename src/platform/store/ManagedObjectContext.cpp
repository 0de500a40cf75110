/*
 * Keeps one live object per record id on top of a SQLite store and tracks unsaved changes until
 * they are saved. Objects start as faults and are filled from rows read ahead or from the store.
 * Edits gather in changed_ and changeOrder_, and fetches and member lists lay them over what SQL
 * returns. save() snapshots the edits, writes them in one transaction, resets the flags and posts
 * the snapshot, which mergeChanges applies in another context. Cached member lists include unsaved
 * links, so a change of link has to invalidate them.
 */
#include "platform/store/ManagedObjectContext.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include <sqlite3.h>

#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/store/ChangeWriter.h"
#include "platform/store/HeldChanges.h"
#include "platform/store/RelationshipPrefetch.h"
#include "platform/store/StoreError.h"

namespace platform {
namespace {

// Double quotes make SQLite read a table or column name as an identifier even when it is also an
// SQL keyword.
std::string quoted(const std::string& identifier) { return "\"" + identifier + "\""; }

Error requestError(const std::string& message) {
  return Error(kStoreErrorDomain, static_cast<long>(StoreErrorCode::InvalidRequest), message);
}

// A value read from a column, in the form its attribute type keeps.
StoreValue normalised(StoreValue value, AttributeType type) {
  // SQLite can hand back a number in the other numeric form. A date read as the integer 5 becomes
  // 5.0, and a Boolean or Integer16 read as 1.0 becomes 1. Null and other forms pass through
  // unchanged.
  if (type == AttributeType::Date) {
    if (const auto* integer = std::get_if<int64_t>(&value)) return static_cast<double>(*integer);
  } else if (type == AttributeType::Boolean || type == AttributeType::Integer16) {
    if (const auto* real = std::get_if<double>(&value)) return static_cast<int64_t>(*real);
  }
  return value;
}

}  // namespace

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::create(
    std::shared_ptr<PersistentStore> store) {
  if (!store) return nullptr;
  // Objects keep a weak pointer to their context, taken with weak_from_this, so the context has to
  // be owned by a shared_ptr from the start.
  return std::shared_ptr<ManagedObjectContext>(new ManagedObjectContext(std::move(store)));
}

ManagedObjectContext::ManagedObjectContext(std::shared_ptr<PersistentStore> store)
    : store_(std::move(store)) {}

ManagedObjectContext::~ManagedObjectContext() = default;

// Null both for an id never seen and for an object nobody holds any longer, since the registry
// keeps weak pointers.
std::shared_ptr<ManagedObject> ManagedObjectContext::registered(const ObjectID& id) const {
  auto it = registry_.find(id);
  return it == registry_.end() ? nullptr : it->second.lock();
}

// Gives the per-property vectors one slot for each property of the entity; the index-based access
// relies on these equal sizes. The object is a fault and not yet registered, so the caller must
// register it or a second object could appear for the same id.
std::shared_ptr<ManagedObject> ManagedObjectContext::makeObject(const EntityDescription* entity,
                                                                const ObjectID& id) {
  auto object = model().makeObject(entity);
  size_t count = entity->properties().size();
  object->entity_ = entity;
  object->id_ = id;
  object->context_ = weak_from_this();
  object->values_.assign(count, StoreValue());
  object->orders_.assign(count, 0);
  object->changed_.assign(count, 0);
  object->members_.assign(count, std::nullopt);
  return object;
}

void ManagedObjectContext::registerObject(const std::shared_ptr<ManagedObject>& object) {
  // Assignment rather than insertion, so that an expired entry for the same id is replaced.
  registry_[object->id_] = object;
  if (retainsRegisteredObjects_) retained_[object->id_] = object;
  if (registry_.size() > sweepAt_) sweepRegistry();
}

void ManagedObjectContext::sweepRegistry() {
  for (auto it = registry_.begin(); it != registry_.end();) {
    it = it->second.expired() ? registry_.erase(it) : std::next(it);
  }
  // The next sweep waits until the registry has doubled, and for at least 1024 entries: 3000
  // survivors set it to 6000, 100 survivors to 1024. This keeps the cost of sweeping small per
  // registered object.
  sweepAt_ = std::max<size_t>(1024, registry_.size() * 2);
}

// After this, the id leads to a new object; whoever still holds the old one keeps it, cut off from
// lookups.
void ManagedObjectContext::forget(const ObjectID& id) {
  registry_.erase(id);
  retained_.erase(id);
}

void ManagedObjectContext::setRetainsRegisteredObjects(bool retains) {
  retainsRegisteredObjects_ = retains;
  // Turning retention off lets go of the strong references, so unchanged objects nobody else holds
  // disappear. Edited ones stay alive through changed_.
  retained_.clear();
  if (!retains) return;
  for (auto& [id, weak] : registry_) {
    if (auto object = weak.lock()) retained_.emplace(id, std::move(object));
  }
}

void ManagedObjectContext::reset() {
  auto drop = [](ManagedObject& object) {
    // Callers may still hold these objects. Unavailable, unlike Fault, keeps a later access from
    // reading the row again; the old values stay readable.
    object.state_ = ManagedObject::State::Unavailable;
    object.deleted_ = false;
    object.inserted_ = false;
    object.held_ = false;
    std::fill(object.changed_.begin(), object.changed_.end(), 0);
    object.changedCount_ = 0;
    object.oldOwners_.clear();
    object.prefetched_.reset();
  };
  for (auto& [id, weak] : registry_) {
    if (auto object = weak.lock()) drop(*object);
  }
  for (auto& [id, object] : changed_) drop(*object);
  // Cleared after the loops above, which need both maps to reach the objects. Unsaved edits are
  // lost here.
  registry_.clear();
  retained_.clear();
  changed_.clear();
  changeOrder_.clear();
  prefetched_.clear();
  sweepAt_ = 1024;
}

// Records the first change of an object and ignores later ones, so changeOrder_ names it once, at
// the place of its first edit. Saving follows that order.
void ManagedObjectContext::noteChanged(ManagedObject& object) {
  auto [it, added] = changed_.try_emplace(object.id_);
  if (added) {
    it->second = object.shared_from_this();
    changeOrder_.push_back(object.id_);
  }
}

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObject(
    const std::string& entityName) {
  const EntityDescription* entity = model().entityNamed(entityName);
  if (entity == nullptr) {
    ZUB_LOG_ERROR("ManagedObjectContext: no entity named %s", entityName.c_str());
    return nullptr;
  }
  // Entities under one root share its table, so the key is drawn for the root and stays unique
  // among its subentities. The id is final at once; a save does not replace it.
  ObjectID id(entity->name(), store_->allocatePrimaryKey(entity->root()));
  auto object = makeObject(entity, id);
  // There is no row yet. As a fault the object would be looked up in the store, not found, and
  // marked Unavailable.
  object->state_ = ManagedObject::State::Loaded;
  object->inserted_ = true;
  for (const PropertyDescription* p : entity->properties()) {
    if (p->isAttribute()) object->values_[p->index] = p->defaultValue;
  }
  registerObject(object);
  // An insertion counts as a change even if no property is ever set, so the record is saved with
  // its defaults.
  noteChanged(*object);
  return object;
}

// Never touches the store: an unknown id gives a registered fault, and a missing row shows at
// first access. Use existingObjectWithID when the row has to be there.
std::shared_ptr<ManagedObject> ManagedObjectContext::objectWithID(const ObjectID& id) {
  if (id.empty()) return nullptr;
  if (auto object = registered(id)) return object;
  const EntityDescription* entity = model().entityNamed(id.entityName());
  if (entity == nullptr) return nullptr;
  auto object = makeObject(entity, id);
  registerObject(object);
  return object;
}

Result<std::shared_ptr<ManagedObject>> ManagedObjectContext::existingObjectWithID(
    const ObjectID& id) {
  auto object = objectWithID(id);
  if (!object) return requestError("No entity for the id " + id.description());
  // Reads now instead of at first access. A new, unsaved object is Loaded already and passes
  // without a row in the store.
  if (object->isFault()) fulfillFault(*object);
  if (object->state_ != ManagedObject::State::Loaded) {
    return Error(kStoreErrorDomain, static_cast<long>(StoreErrorCode::ObjectUnavailable),
                 "The record " + id.description() + " is not in the store");
  }
  return object;
}

// Expects a row selected with selectColumns: pk at 0, entity at 1, then the table's columns, so
// model column 3 is read at position 5. To-many properties have no column and are skipped.
void ManagedObjectContext::readRow(const EntityDescription* entity, const SqliteStatement& row,
                                   std::vector<StoreValue>& values, std::vector<int64_t>& orders) {
  for (const PropertyDescription* p : entity->properties()) {
    if (p->isAttribute()) {
      values[p->index] = normalised(row.value(2 + p->column), p->type);
    } else if (p->isToOne()) {
      if (row.isNull(2 + p->column)) {
        values[p->index] = StoreValue();
      } else {
        // A link takes two columns, the target's key and its entity name, because the target may
        // be a subentity of the declared destination.
        values[p->index] = ObjectID(row.text(2 + p->entityColumn), row.integer(2 + p->column));
      }
      if (p->orderColumn >= 0) orders[p->index] = row.integer(2 + p->orderColumn);
    }
  }
}

// Overwrites the values, unsaved edits included, so it is called only for objects that are not
// Loaded.
void ManagedObjectContext::loadRow(ManagedObject& object, const SqliteStatement& row) {
  readRow(object.entity_, row, object.values_, object.orders_);
  object.state_ = ManagedObject::State::Loaded;
}

// The context holds read-ahead rows weakly, so the returned pointer lasts only as long as another
// owner keeps them alive. Use it at once and don't store it.
PrefetchedRows::Row* ManagedObjectContext::prefetchedRow(const ObjectID& id) {
  for (const auto& weak : prefetched_) {
    if (auto rows = weak.lock()) {
      if (PrefetchedRows::Row* row = rows->find(id)) return row;
    }
  }
  return nullptr;
}

void ManagedObjectContext::dropPrefetchedRow(const ObjectID& id) {
  // Goes through every set, not just the first match: several fetches may have read the same
  // record ahead, and one stale copy left behind would fill a later fault.
  for (const auto& weak : prefetched_) {
    if (auto rows = weak.lock()) rows->erase(id);
  }
}

// Tries the rows read ahead, then the store. Three outcomes: Loaded; Unavailable when the record
// isn't there; or still a fault after a failed read, which may be tried again.
bool ManagedObjectContext::fulfillFault(ManagedObject& object) {
  if (object.state_ != ManagedObject::State::Fault)
    return object.state_ == ManagedObject::State::Loaded;
  if (const PrefetchedRows::Row* prefetched = prefetchedRow(object.id_)) {
    object.values_ = prefetched->values;
    object.orders_ = prefetched->orders;
    object.state_ = ManagedObject::State::Loaded;
    return true;
  }
  auto lease = store_->acquire();
  if (!lease) {
    ZUB_LOG_ERROR("ManagedObjectContext: %s", lease.error().description.c_str());
    return false;
  }
  const EntityDescription* root = object.entity_->root();
  Error error;
  auto row = (**lease)->prepare(
      "SELECT " + store_->selectColumns(root) + " FROM " + quoted(root->name()) + " WHERE pk = ?",
      &error);
  if (!row) {
    ZUB_LOG_ERROR("ManagedObjectContext: %s", error.description.c_str());
    return false;
  }
  row->bind(1, int64_t{object.id_.primaryKey()});
  int rc = row->step();
  // The table holds all kinds under the root, so the key alone is not enough: a row with this key
  // but another entity name is a different record, and this one counts as missing.
  if (rc == SQLITE_ROW && row->text(1) == object.entity_->name()) {
    loadRow(object, *row);
    return true;
  }
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
    object.state_ = ManagedObject::State::Unavailable;
  } else {
    ZUB_LOG_ERROR("ManagedObjectContext: %s",
                  (**lease)->lastError("Reading " + object.id_.description()).description.c_str());
  }
  return false;
}

// Looks in the object's cache, then in rows read ahead, then in the store. Returns a copy, so a
// caller may change links while it walks the list.
std::vector<ObjectID> ManagedObjectContext::members(ManagedObject& owner,
                                                    const PropertyDescription* relationship) {
  auto& cache = owner.members_[relationship->index];
  if (cache) return *cache;
  if (const PrefetchedRows::Row* prefetched = prefetchedRow(owner.id_)) {
    if (const auto& known = prefetched->members[relationship->index]) {
      cache = *known;
      return *cache;
    }
  }
  const PropertyDescription* inverse = relationship->inverse;
  std::vector<MemberLink> entries;
  bool complete = true;
  // No stored row can point at an owner that has not been saved yet. Its members come solely from
  // unsaved links, which linkedMembers adds below.
  if (!owner.inserted_ && owner.state_ != ManagedObject::State::Unavailable) {
    const EntityDescription* destination = relationship->destination;
    const EntityDescription* root = destination->root();
    std::string sql = "SELECT pk, entity";
    if (inverse->orderColumn >= 0) sql += ", " + quoted(root->columns()[inverse->orderColumn].name);
    sql += " FROM " + quoted(root->name()) + " WHERE " +
           quoted(root->columns()[inverse->column].name) + " = ?";
    // An inverse declared by a parent entity is shared by other kinds in the same table. Their
    // rows could match the owner too, so the query is narrowed to the destination and its
    // subentities.
    bool filterKinds = inverse->declaringEntity != destination;
    if (filterKinds) {
      sql += " AND entity IN (";
      for (size_t i = 0; i < destination->kindNames().size(); ++i) sql += i ? ", ?" : "?";
      sql += ")";
    }
    auto lease = store_->acquire();
    Error error;
    std::unique_ptr<SqliteStatement> statement;
    if (lease) statement = (**lease)->prepare(sql, &error);
    if (statement) {
      statement->bind(1, int64_t{owner.id_.primaryKey()});
      if (filterKinds) {
        // Parameter 1 is the owner's key, so the kinds start at 2.
        int index = 2;
        for (const std::string& kind : destination->kindNames()) statement->bind(index++, kind);
      }
      int rc;
      while ((rc = statement->step()) == SQLITE_ROW) {
        // Without an order column the links tie at 0 and are sorted by key.
        entries.push_back({ObjectID(statement->text(1), statement->integer(0)),
                           inverse->orderColumn >= 0 ? statement->integer(2) : 0});
      }
      if (rc != SQLITE_DONE) {
        complete = false;
        ZUB_LOG_ERROR("ManagedObjectContext: %s",
                      (**lease)->lastError("Reading a relationship").description.c_str());
      }
    } else {
      complete = false;
      ZUB_LOG_ERROR("ManagedObjectContext: %s",
                    (lease ? error : lease.error()).description.c_str());
    }
  }
  std::vector<ObjectID> ids = linkedMembers(owner.id_, relationship, std::move(entries));
  // A list cut short by a read error is returned but not cached, so the next call asks the store
  // again.
  if (complete) cache = ids;
  return ids;
}

// Turns stored links into the final member list: unsaved changes replace what the store says, then
// the links are sorted.
std::vector<ObjectID> ManagedObjectContext::linkedMembers(const ObjectID& owner,
                                                          const PropertyDescription* relationship,
                                                          std::vector<MemberLink> links) const {
  const PropertyDescription* inverse = relationship->inverse;
  // Unsaved changes of this context override what the store says.
  std::unordered_map<ObjectID, std::optional<int64_t>, ObjectIDHash> overrides;
  for (auto& [id, object] : changed_) {
    if (!object->entity_->isKindOf(relationship->destination)) continue;
    // An edit that didn't touch this link says nothing about it, so the stored link stands.
    if (!object->deleted_ && !object->inserted_ && !object->changed_[inverse->index]) continue;
    bool linked = !object->deleted_ && object->values_[inverse->index] == StoreValue(owner);
    // A number means linked with that order, nullopt means not linked. A stored member with order
    // 5 that was unlinked and linked again with order 9 loses its old entry and comes back once,
    // with 9.
    overrides[id] = linked ? std::optional<int64_t>(object->orders_[inverse->index]) : std::nullopt;
  }
  if (!overrides.empty()) {
    std::erase_if(links, [&](const MemberLink& link) { return overrides.count(link.id) != 0; });
    for (auto& [id, order] : overrides) {
      if (order) links.push_back({id, *order});
    }
  }
  std::sort(links.begin(), links.end(), [&](const MemberLink& a, const MemberLink& b) {
    // Ordered relationships follow the order key. Ties, and unordered relationships, fall back to
    // key and then entity name, so the result is the same each time.
    if (relationship->ordered && a.order != b.order) return a.order < b.order;
    if (a.id.primaryKey() != b.id.primaryKey()) return a.id.primaryKey() < b.id.primaryKey();
    return a.id.entityName() < b.id.entityName();
  });
  std::vector<ObjectID> ids;
  ids.reserve(links.size());
  for (MemberLink& link : links) ids.push_back(std::move(link.id));
  return ids;
}

// Clears every to-many list of the owner, since callers pass no relationship. An owner that isn't
// registered has no cache to clear and is not created for this.
void ManagedObjectContext::invalidateMembers(const ObjectID& owner) {
  if (auto object = registered(owner)) {
    for (auto& cache : object->members_) cache.reset();
  }
  for (const auto& weak : prefetched_) {
    if (auto rows = weak.lock()) rows->forgetMembers(owner);
  }
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& object) {
  if (!object || object->context_.lock().get() != this) {
    ZUB_LOG_ERROR("ManagedObjectContext: cannot delete an object of another context");
    return;
  }
  deleteRecursively(object);
}

void ManagedObjectContext::deleteRecursively(const std::shared_ptr<ManagedObject>& object) {
  if (!object || object->deleted_) return;
  // The links have to be read before they can be followed, so a fault is loaded first.
  if (!object->fireFault()) return;  // gone from the store already
  // Set before the relationships are walked: when two records cascade to each other, the second
  // visit finds the flag and stops instead of recursing forever.
  object->deleted_ = true;
  noteChanged(*object);
  // Let go of a partner that points back at `object` through `inverse`.
  auto release = [&](const std::shared_ptr<ManagedObject>& other,
                     const PropertyDescription* inverse) {
    if (!other || other->deleted_ || !other->fireFault()) return;
    // The partner may have been linked elsewhere meanwhile; only a link that still names the
    // deleted object is emptied.
    if (other->values_[inverse->index] != StoreValue(object->id_)) return;
    other->oldOwners_.push_back(object->id_);
    other->values_[inverse->index] = StoreValue();
    other->markChanged(inverse->index);
  };
  for (const PropertyDescription* p : object->entity_->properties()) {
    if (p->isToOne()) {
      const auto* target = std::get_if<ObjectID>(&object->values_[p->index]);
      if (target == nullptr) continue;
      auto other = objectWithID(*target);
      if (p->deleteRule == DeleteRule::Cascade) {
        deleteRecursively(other);
      } else if (p->inverse->isToOne()) {
        release(other, p->inverse);
      } else {
        // The target's to-many side stores nothing, but its cached list may still contain the
        // deleted object.
        invalidateMembers(*target);
      }
    } else if (p->isToMany()) {
      // Members include unsaved links, so a record linked a moment ago is deleted or released as
      // well. The list is a copy, and invalidating caches deeper in the recursion does not disturb
      // the loop.
      for (const ObjectID& id : members(*object, p)) {
        auto other = objectWithID(id);
        if (p->deleteRule == DeleteRule::Cascade) {
          deleteRecursively(other);
        } else {
          release(other, p->inverse);
        }
      }
    }
  }
}

bool ManagedObjectContext::hasChanges() const {
  for (const auto& [id, object] : changed_) {
    // An object inserted and deleted before a save cancels out, and held changes belong to another
    // context. Neither gives this context something to save.
    if (object->held_ || (object->inserted_ && object->deleted_)) continue;
    if (object->hasChanges()) return true;
  }
  return false;
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::insertedObjects() const {
  std::vector<std::shared_ptr<ManagedObject>> result;
  for (const auto& [id, object] : changed_) {
    if (!object->held_ && object->inserted_ && !object->deleted_) result.push_back(object);
  }
  return result;
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::updatedObjects() const {
  std::vector<std::shared_ptr<ManagedObject>> result;
  for (const auto& [id, object] : changed_) {
    if (!object->held_ && object->isUpdated()) result.push_back(object);
  }
  return result;
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::deletedObjects() const {
  std::vector<std::shared_ptr<ManagedObject>> result;
  for (const auto& [id, object] : changed_) {
    // A deleted object that was never saved is left out, since the store has no row to remove.
    if (!object->held_ && object->deleted_ && !object->inserted_) result.push_back(object);
  }
  return result;
}

// Builds the snapshot that is posted after a save and fills `objects` with the same records for
// the writer. The raw pointers stay valid as long as changed_ holds the objects.
std::shared_ptr<SaveChanges> ManagedObjectContext::collectChanges(
    std::vector<ManagedObject*>& objects) const {
  auto changes = std::make_shared<SaveChanges>();
  changes->store = store_.get();
  for (const ObjectID& id : changeOrder_) {
    auto it = changed_.find(id);
    // A merge may have erased the object from changed_ while its id stayed in changeOrder_, so a
    // missing entry is normal.
    if (it == changed_.end()) continue;
    ManagedObject* object = it->second.get();
    if (object->held_) continue;
    if (object->inserted_ && object->deleted_) continue;
    if (!object->hasChanges()) continue;
    SaveChanges::Record record;
    record.id = object->id_;
    // Owners name the records whose member lists this save affects: targets left earlier, plus the
    // current targets added below. mergeChanges invalidates exactly these.
    record.owners = object->oldOwners_;
    for (const PropertyDescription* p : object->entity_->properties()) {
      if (p->isToMany()) continue;
      const StoreValue& value = object->values_[p->index];
      // An insertion carries every stored property, an update just the changed ones, a deletion
      // none. An object with one edited attribute among ten yields one value.
      bool written = object->inserted_ || (!object->deleted_ && object->changed_[p->index]);
      if (p->isToOne()) {
        const auto* target = std::get_if<ObjectID>(&value);
        // A deletion writes no values but still names its targets, so that other contexts drop the
        // record from their lists.
        if (target && (written || object->deleted_)) record.owners.push_back(*target);
        if (written && p->orderColumn >= 0)
          record.orders.emplace_back(p->index, object->orders_[p->index]);
      }
      if (written) record.values.emplace_back(p->index, value);
    }
    if (object->deleted_) {
      record.values.clear();
      changes->deleted.push_back(std::move(record));
    } else if (object->inserted_) {
      changes->inserted.push_back(std::move(record));
    } else {
      changes->updated.push_back(std::move(record));
    }
    objects.push_back(object);
  }
  return changes;
}

std::optional<Error> ManagedObjectContext::writeChanges(std::vector<ManagedObject*>& objects) {
  auto lease = store_->acquire();
  if (!lease) return lease.error();
  // Taken after the lease, so a thread waiting for a connection does not hold up other writers.
  // The lock covers the whole transaction.
  std::lock_guard writing(store_->writeMutex());
  SqliteConnection& connection = ***lease;
  return connection.inTransaction(
      [&] { return ChangeWriter::write(*store_, connection, objects); });
}

// On failure the change flags and changed_ stay as they are, so a later save tries the same
// changes again. On success the flags are reset before the notification goes out, so observers
// find a context without the saved changes.
std::optional<Error> ManagedObjectContext::save() {
  std::vector<ManagedObject*> objects;
  std::shared_ptr<SaveChanges> changes = collectChanges(objects);
  if (!objects.empty()) {
    if (std::optional<Error> error = writeChanges(objects)) {
      UserInfo info = SaveChanges::userInfo(std::move(changes));
      // The failure notification carries both the changes and the error, and is posted before save
      // returns.
      info.setObject("error", std::make_shared<const Error>(*error));
      NotificationCenter::defaultCenter().post(kDidFailToSaveNotification, this, std::move(info));
      return error;
    }
  }

  // Committed: the objects now match the store, and rows read ahead before may not. Held
  // changes stay as they were.
  std::vector<ObjectID> stillHeld;
  // Runs even when nothing was written, to clear away objects that were inserted and deleted
  // again, or listed without real changes.
  for (const ObjectID& id : changeOrder_) {
    auto it = changed_.find(id);
    if (it == changed_.end()) continue;
    ManagedObject& object = *it->second;
    if (object.held_) {
      stillHeld.push_back(id);
      continue;
    }
    // A row read ahead holds the values from before the save; left in place, it could fill a new
    // object for this record with them.
    dropPrefetchedRow(object.id_);
    if (object.deleted_) {
      object.state_ = ManagedObject::State::Unavailable;
      // The object stays readable for whoever holds it, but the id no longer leads to it.
      forget(object.id_);
    } else {
      object.inserted_ = false;
      std::fill(object.changed_.begin(), object.changed_.end(), 0);
      object.changedCount_ = 0;
    }
    object.oldOwners_.clear();
    // Must come last: changed_ may hold the last reference, and `object` is not valid after the
    // erase.
    changed_.erase(it);
  }
  changeOrder_ = std::move(stillHeld);
  // With nothing written there is no notification, so observers don't merge empty changes.
  if (objects.empty()) return std::nullopt;

  std::shared_ptr<const SaveChanges> posted = std::move(changes);
  NotificationCenter::defaultCenter().post(kDidSaveNotification, this,
                                           SaveChanges::userInfo(posted));
  return std::nullopt;
}

std::shared_ptr<const SaveChanges> ManagedObjectContext::holdChanges(const SaveChanges& changes) {
  // Ids mean something only within their store; the same key in another store is another record.
  // mergeChanges makes the same check.
  if (changes.store != store_.get()) return nullptr;
  return HeldChanges::hold(*this, changes);
}

// Brings the objects here in line with another context's save without reading the store. The steps
// are ordered: stale read-ahead rows go first, held records are released next, then the inserted,
// updated and deleted records are applied.
void ManagedObjectContext::mergeChanges(const SaveChanges& changes) {
  if (changes.store != store_.get()) return;
  if (!prefetched_.empty()) {
    for (const auto* records : {&changes.inserted, &changes.updated, &changes.deleted}) {
      for (const SaveChanges::Record& record : *records) dropPrefetchedRow(record.id);
    }
  }
  // A record held for the context that saved it is in the store now.
  for (const auto* records : {&changes.inserted, &changes.updated}) {
    for (const SaveChanges::Record& record : *records) {
      if (auto object = registered(record.id); object && object->held_) {
        HeldChanges::release(*this, *object, record);
      }
    }
  }
  for (const SaveChanges::Record& record : changes.inserted) {
    if (auto object = registered(record.id)) {
      // The record is in the store now, so an object once found missing becomes a fault again and
      // is read on next access.
      if (object->state_ == ManagedObject::State::Unavailable) {
        object->state_ = ManagedObject::State::Fault;
      }
    }
    for (const ObjectID& owner : record.owners) invalidateMembers(owner);
  }
  for (const SaveChanges::Record& record : changes.updated) {
    auto object = registered(record.id);
    // A fault needs no values here, since it will read the new row when it is first used.
    if (object && object->state_ == ManagedObject::State::Loaded) {
      for (const auto& [index, value] : record.values) {
        // Unsaved edits of this context win, property by property. If title was edited here and
        // the other save changed title and date, the object keeps its own title and takes the new
        // date.
        if (!object->changed_[index]) object->values_[index] = value;
      }
      for (const auto& [index, order] : record.orders) {
        if (!object->changed_[index]) object->orders_[index] = order;
      }
    }
    for (const ObjectID& owner : record.owners) invalidateMembers(owner);
  }
  for (const SaveChanges::Record& record : changes.deleted) {
    if (auto object = registered(record.id)) {
      // A deletion wins over unsaved edits made here: they are dropped, and the object leaves
      // changed_ so that no later save writes it.
      object->state_ = ManagedObject::State::Unavailable;
      object->deleted_ = false;
      object->inserted_ = false;
      object->held_ = false;
      std::fill(object->changed_.begin(), object->changed_.end(), 0);
      object->changedCount_ = 0;
      changed_.erase(record.id);
      forget(record.id);
    }
    // The deleted record is named by its owners' cached lists as well, so these are read again.
    for (const ObjectID& owner : record.owners) invalidateMembers(owner);
  }
}

// Repeats in memory what the SQL condition does, for objects whose values differ from their rows.
// As in SQL, a null value equals nothing and is found solely by IsNull.
bool ManagedObjectContext::matches(ManagedObject& object, const Predicate& predicate,
                                   const PropertyDescription* property) {
  const StoreValue& value = object.values_[property->index];
  if (predicate.op == Predicate::Operator::IsNull) return platform::isNull(value);
  if (platform::isNull(value)) return false;
  if (const auto* id = std::get_if<ObjectID>(&predicate.value)) {
    const auto* own = std::get_if<ObjectID>(&value);
    return own != nullptr && *own == *id;
  }
  return compareStoreValues(value, predicate.value) == 0;
}

Result<std::vector<std::shared_ptr<ManagedObject>>> ManagedObjectContext::executeFetchRequest(
    const FetchRequest& request) {
  return fetch(request, false, nullptr);
}

Result<size_t> ManagedObjectContext::countForFetchRequest(const FetchRequest& request) {
  size_t count = 0;
  auto result = fetch(request, true, &count);
  if (!result) return result.error();
  return count;
}

// Validates the request, runs one query, then corrects the rows with this context's unsaved
// changes, sorts and trims them, and finally reads relationships ahead. Counting takes the same
// path, so it sees unsaved changes too.
Result<std::vector<std::shared_ptr<ManagedObject>>> ManagedObjectContext::fetch(
    const FetchRequest& request, bool countOnly, size_t* count) {
  const EntityDescription* entity = model().entityNamed(request.entityName);
  if (entity == nullptr) return requestError("No entity named " + request.entityName);
  const EntityDescription* root = entity->root();
  const PropertyDescription* predicateProperty = nullptr;
  if (request.predicate) {
    predicateProperty = entity->propertyNamed(request.predicate->key);
    if (predicateProperty == nullptr || predicateProperty->isToMany()) {
      return requestError("Cannot compare " + request.entityName + "." + request.predicate->key);
    }
    // A to-one relationship is compared with an ObjectID and an attribute with a plain value; a
    // mix of the two is refused.
    if (request.predicate->op == Predicate::Operator::EqualTo &&
        predicateProperty->isToOne() !=
            std::holds_alternative<ObjectID>(request.predicate->value)) {
      return requestError("A value of the wrong kind for " + request.predicate->key);
    }
  }
  std::vector<const PropertyDescription*> sortProperties;
  for (const SortDescriptor& sort : request.sortDescriptors) {
    const PropertyDescription* p = entity->propertyNamed(sort.key);
    if (p == nullptr || !p->isAttribute()) {
      return requestError("Cannot sort " + request.entityName + " by " + sort.key);
    }
    sortProperties.push_back(p);
  }
  RelationshipPrefetch prefetch;
  if (!countOnly && !request.relationshipKeyPathsForPrefetching.empty()) {
    auto paths =
        RelationshipPrefetch::forKeyPaths(entity, request.relationshipKeyPathsForPrefetching);
    if (!paths) return paths.error();
    prefetch = std::move(paths).value();
  }
  std::vector<std::string> kinds =
      request.includesSubentities ? entity->kindNames() : std::vector<std::string>{entity->name()};
  // When the wanted kinds are all the kinds in the table, the entity condition would exclude
  // nothing and is left out.
  bool filterKinds = kinds.size() != root->kindNames().size();
  auto isWanted = [&](const ManagedObject& object) {
    return std::find(kinds.begin(), kinds.end(), object.entity_->name()) != kinds.end();
  };

  size_t removable = 0;
  bool adjust = false;
  // Unsaved changes under the same root may alter the result, so it has to be corrected in memory.
  // `removable` counts the changed objects that may have a stored row which the correction drops;
  // unsaved insertions have none.
  for (const auto& [id, object] : changed_) {
    if (object->entity_->root() != root) continue;
    adjust = true;
    if (!object->inserted_) ++removable;
  }

  std::string sql = "SELECT ";
  // SQLite can count alone only when no unsaved change interferes. Otherwise the rows themselves
  // are needed, to tell which still match.
  sql += (countOnly && !adjust) ? std::string("count(*)") : store_->selectColumns(root);
  sql += " FROM " + quoted(root->name());
  std::vector<std::string> conditions;
  if (filterKinds) {
    std::string in = "entity IN (";
    for (size_t i = 0; i < kinds.size(); ++i) in += i ? ", ?" : "?";
    conditions.push_back(in + ")");
  }
  if (predicateProperty) {
    const std::string& column = root->columns()[predicateProperty->column].name;
    conditions.push_back(quoted(column) + (request.predicate->op == Predicate::Operator::IsNull
                                               ? " IS NULL"
                                               : " = ?"));
  }
  for (size_t i = 0; i < conditions.size(); ++i) sql += (i ? " AND " : " WHERE ") + conditions[i];
  bool limited = request.fetchLimit > 0 && !countOnly;
  if (!countOnly) {
    sql += " ORDER BY ";
    for (size_t i = 0; i < sortProperties.size(); ++i) {
      sql += quoted(root->columns()[sortProperties[i]->column].name) +
             (request.sortDescriptors[i].ascending ? " ASC, " : " DESC, ");
    }
    // The key breaks ties, so equal sort values come in the same order every time, and a limit
    // cuts at a fixed place.
    sql += "pk ASC";
    if (limited) sql += " LIMIT ?";
  }

  std::vector<std::shared_ptr<ManagedObject>> results;
  {
    // The lease ends with this block, so the connection is given back before the relationships are
    // read ahead.
    auto lease = store_->acquire();
    if (!lease) return lease.error();
    Error error;
    auto statement = (**lease)->prepare(sql, &error);
    if (!statement) return error;
    int index = 1;
    // Values are bound in the order in which their placeholders were added: kinds, predicate
    // value, limit. IS NULL has no placeholder, hence the check on the operator.
    if (filterKinds) {
      for (const std::string& kind : kinds) statement->bind(index++, kind);
    }
    if (predicateProperty && request.predicate->op == Predicate::Operator::EqualTo) {
      statement->bind(index++, request.predicate->value);
    }
    // Asks for spare rows, since the correction may drop some. With a limit of 20 and 2 changed
    // stored records, 22 rows are read; even if both drop out, 20 are left.
    if (limited) statement->bind(index++, static_cast<int64_t>(request.fetchLimit + removable));
    int rc;
    if (countOnly && !adjust) {
      rc = statement->step();
      if (rc != SQLITE_ROW) return (**lease)->lastError("Counting records");
      *count = static_cast<size_t>(statement->integer(0));
      return results;
    }
    while ((rc = statement->step()) == SQLITE_ROW) {
      ObjectID id(statement->text(1), statement->integer(0));
      // A record already known keeps its object, so two fetches give the same pointer for one id.
      auto object = registered(id);
      if (!object) {
        const EntityDescription* kind = model().entityNamed(id.entityName());
        if (kind == nullptr || !kind->isKindOf(root)) continue;  // not a record of this model
        object = makeObject(kind, id);
        registerObject(object);
      }
      // A Loaded object keeps its values, unsaved edits included; the row fills just those that
      // are faults or Unavailable.
      if (object->state_ != ManagedObject::State::Loaded) loadRow(*object, *statement);
      results.push_back(std::move(object));
    }
    if (rc != SQLITE_DONE) return (**lease)->lastError("Fetching records");
  }

  if (adjust) {
    std::unordered_set<const ManagedObject*> present;
    std::erase_if(results, [&](const std::shared_ptr<ManagedObject>& object) {
      // SQL judged the stored values, so an object with unsaved changes is tested again with its
      // current ones. Unchanged objects need no second test.
      bool keep = !object->deleted_ && (!predicateProperty || !object->hasChanges() ||
                                        matches(*object, *request.predicate, predicateProperty));
      if (keep) present.insert(object.get());
      return !keep;
    });
    // Adds what SQL could not find: new records, and stored ones that match only through an
    // unsaved edit. `present` keeps out those already in the result.
    for (const ObjectID& id : changeOrder_) {
      auto it = changed_.find(id);
      if (it == changed_.end()) continue;
      const auto& object = it->second;
      if (object->deleted_ || object->entity_->root() != root || !isWanted(*object)) continue;
      if (present.count(object.get())) continue;
      if (predicateProperty && !matches(*object, *request.predicate, predicateProperty)) continue;
      results.push_back(object);
      present.insert(object.get());
    }
    // Additions were appended at the end and edited sort values may have moved, so the SQL order
    // no longer holds. The same keys are compared here, with the primary key last.
    std::stable_sort(
        results.begin(), results.end(),
        [&](const std::shared_ptr<ManagedObject>& a, const std::shared_ptr<ManagedObject>& b) {
          for (size_t i = 0; i < sortProperties.size(); ++i) {
            int c = compareStoreValues(a->values_[sortProperties[i]->index],
                                       b->values_[sortProperties[i]->index]);
            if (c != 0) return request.sortDescriptors[i].ascending ? c < 0 : c > 0;
          }
          return a->id_.primaryKey() < b->id_.primaryKey();
        });
    // Trimmed after sorting, so that an added record can push out a stored one that comes later. A
    // count ignores the limit, as the SQL count does.
    if (request.fetchLimit > 0 && results.size() > request.fetchLimit && !countOnly) {
      results.resize(request.fetchLimit);
    }
  }
  if (count) *count = results.size();
  // Runs on the final list, so nothing is read ahead for records that were dropped or cut off.
  if (!prefetch.empty()) prefetch.run(*this, results);
  return results;
}

}  // namespace platform
