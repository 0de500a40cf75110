#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Error.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/PrefetchedRows.h"
#include "platform/store/SaveChanges.h"

namespace platform {

// A scratch pad of records over a PersistentStore: objects are fetched, inserted, changed and
// deleted here, and nothing reaches the store until save(). It holds one object per record
// (fetching a record again gives the same object, unsaved changes and all) for as long as
// someone holds that object; changed objects are held until they are saved.
//
// A context is used on one thread: the application keeps one on the main thread and makes a
// fresh one for each operation on its storage queue. Objects do not cross threads; their
// ObjectIDs do (objectWithID turns one into this context's object).
//
// Saving writes, in one transaction, the inserted records, only the changed properties of the
// updated ones, and the deleted ones (with what their cascade rules delete). After the commit,
// with no store lock held, it posts kDidSaveNotification on the saving thread through the
// default NotificationCenter, sender this context, user info SaveChanges::userInfo(changes).
// Another context of the same store merges it with mergeChanges: its own unsaved values win,
// property by property, so a save of one context never overwrites what another context wrote
// to other properties. A save that fails posts kDidFailToSaveNotification the same way, with
// what could not be written (every unsaved change of the context) and "error"; another context
// may hold those changes (holdChanges) to show them until a later save writes them.
//
// Nothing here throws: fetch, count and save return errors.
class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
 public:
  static constexpr const char* kDidSaveNotification = "ManagedObjectContextDidSaveNotification";
  static constexpr const char* kDidFailToSaveNotification =
      "ManagedObjectContextDidFailToSaveNotification";

  static std::shared_ptr<ManagedObjectContext> create(std::shared_ptr<PersistentStore> store);
  ~ManagedObjectContext();

  const std::shared_ptr<PersistentStore>& persistentStore() const { return store_; }
  const ManagedObjectModel& model() const { return *store_->model(); }

  // A new record of the named entity, with the model's default values. nullptr (logged) for an
  // entity the model does not have.
  std::shared_ptr<ManagedObject> insertNewObject(const std::string& entityName);
  // This context's object for `id`: the registered one, or a fault that reads its row on first
  // use. nullptr for an empty id or one of an entity the model does not have.
  std::shared_ptr<ManagedObject> objectWithID(const ObjectID& id);
  // Like objectWithID, but reads the record now; an error when it is not in the store.
  Result<std::shared_ptr<ManagedObject>> existingObjectWithID(const ObjectID& id);
  // Marks the object deleted, with what its relationships' delete rules take along.
  void deleteObject(const std::shared_ptr<ManagedObject>& object);

  bool hasChanges() const;
  // Writes every change in one transaction. On failure nothing is written, the changes stay
  // in the context, kDidFailToSaveNotification is posted and the error is returned. Changes
  // held for another context are not written.
  std::optional<Error> save();

  Result<std::vector<std::shared_ptr<ManagedObject>>> executeFetchRequest(
      const FetchRequest& request);
  Result<size_t> countForFetchRequest(const FetchRequest& request);

  // Takes in another context's save: updated objects held here take the saved values of the
  // properties this context has not changed itself, inserted records become reachable,
  // deleted ones are dropped (and read as unavailable). Time grows with the size of the save,
  // not with the number of objects held here. Saves of other stores are ignored.
  void mergeChanges(const SaveChanges& changes);

  // Takes in another context's changes that it could not save (kDidFailToSaveNotification), to
  // show them until that context saves them: they read here like this context's own unsaved
  // changes (values, fetches, relationships), but save() leaves them to the context that made
  // them, and merging its later save of a record ends the hold of that record. A record of the
  // store that cannot be read is left out. Returns the changes as this context sees them:
  // records it did not hold before are "inserted", the others "updated", deleted ones "deleted".
  // Saves of other stores are ignored (nullptr).
  std::shared_ptr<const SaveChanges> holdChanges(const SaveChanges& changes);

  // Forgets every object and unsaved change, as after the store was emptied: objects still held
  // elsewhere read as unavailable, and the next fetch reads the store afresh.
  void reset();

  // Whether this context keeps every object it registers (fetched, faulted in or inserted)
  // until the object is deleted or the context is reset, instead of only while someone else
  // holds it. A context that merges every save of its store keeps what it has read current
  // that way, and a value or relationship read once is not read from the store again. Off by
  // default; turning it off lets go of the objects kept.
  bool retainsRegisteredObjects() const { return retainsRegisteredObjects_; }
  void setRetainsRegisteredObjects(bool retains);

  // The objects held for their changes.
  std::vector<std::shared_ptr<ManagedObject>> insertedObjects() const;
  std::vector<std::shared_ptr<ManagedObject>> updatedObjects() const;
  std::vector<std::shared_ptr<ManagedObject>> deletedObjects() const;

 private:
  friend class ManagedObject;
  friend class RelationshipPrefetch;
  friend class HeldChanges;
  friend class ChangeWriter;
  explicit ManagedObjectContext(std::shared_ptr<PersistentStore> store);

  // A member of a to-many relationship as the store links it.
  struct MemberLink {
    ObjectID id;
    int64_t order = 0;
  };

  std::shared_ptr<ManagedObject> registered(const ObjectID& id) const;
  std::shared_ptr<ManagedObject> makeObject(const EntityDescription* entity, const ObjectID& id);
  void registerObject(const std::shared_ptr<ManagedObject>& object);
  void noteChanged(ManagedObject& object);
  bool fulfillFault(ManagedObject& object);
  void loadRow(ManagedObject& object, const SqliteStatement& row);
  // The values and link orders of a record of `entity` from a row of "pk, entity, <columns>".
  static void readRow(const EntityDescription* entity, const SqliteStatement& row,
                      std::vector<StoreValue>& values, std::vector<int64_t>& orders);
  void forget(const ObjectID& id);
  std::vector<ObjectID> members(ManagedObject& owner, const PropertyDescription* relationship);
  // The members of `owner`'s `relationship`: the store's `links` with this context's unsaved
  // links applied, in the relationship's order.
  std::vector<ObjectID> linkedMembers(const ObjectID& owner,
                                      const PropertyDescription* relationship,
                                      std::vector<MemberLink> links) const;
  // The row that a live prefetch holds for `id`, or nullptr.
  PrefetchedRows::Row* prefetchedRow(const ObjectID& id);
  void dropPrefetchedRow(const ObjectID& id);
  void invalidateMembers(const ObjectID& owner);
  void deleteRecursively(const std::shared_ptr<ManagedObject>& object);
  bool matches(ManagedObject& object, const Predicate& predicate,
               const PropertyDescription* property);
  Result<std::vector<std::shared_ptr<ManagedObject>>> fetch(const FetchRequest& request,
                                                            bool countOnly, size_t* count);
  // What save() would write now (held changes left out), and the objects that hold it.
  std::shared_ptr<SaveChanges> collectChanges(std::vector<ManagedObject*>& objects) const;
  std::optional<Error> writeChanges(std::vector<ManagedObject*>& objects);
  void sweepRegistry();

  std::shared_ptr<PersistentStore> store_;
  std::unordered_map<ObjectID, std::weak_ptr<ManagedObject>, ObjectIDHash> registry_;
  size_t sweepAt_ = 1024;
  bool retainsRegisteredObjects_ = false;
  // Every registered object, while retainsRegisteredObjects_ is set.
  std::unordered_map<ObjectID, std::shared_ptr<ManagedObject>, ObjectIDHash> retained_;
  // Inserted, updated and deleted objects, held until saved, in the order they first changed.
  std::unordered_map<ObjectID, std::shared_ptr<ManagedObject>, ObjectIDHash> changed_;
  std::vector<ObjectID> changeOrder_;
  // Rows read ahead by fetches, while their results are held.
  std::vector<std::weak_ptr<PrefetchedRows>> prefetched_;
};

}  // namespace platform
