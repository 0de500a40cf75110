/*
 * Turns key paths into a tree of relationships and walks it depth first, handing the ids that one
 * relationship reaches to its children as their owners. A to-one step finds its targets in the
 * owners' values and queries only those not in memory, while a to-many step queries the
 * destination's table by the inverse's column. Both go through select for the chunked SQL and
 * keepRow for storing what comes back. One run shares a leased connection and one PrefetchedRows,
 * which the context knows weakly and the fetched objects own once the walk is over.
 */
#include "platform/store/RelationshipPrefetch.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <sqlite3.h>

#include "platform/Log.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreError.h"

namespace platform {
namespace {

// Keys bound by one query; chunks are padded up to a power of two so that few statement shapes
// reach the connection's cache.
constexpr size_t kKeysPerQuery = 512;
// Doubling from 8 reaches exactly 512, so a full chunk needs no padding and no statement has more
// key slots than kKeysPerQuery.
constexpr size_t kFewestSlots = 8;

std::string quoted(const std::string& identifier) { return "\"" + identifier + "\""; }

// Gives at least one part: "a.b" yields "a" and "b", an empty path yields one empty key, and "a."
// ends with an empty key.
std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t dot = path.find('.', start);
    parts.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

}  // namespace

// Holds references only, so the lease and the rows, both locals of run, must outlive it.
struct RelationshipPrefetch::Pass {
  ManagedObjectContext& context;
  SqliteConnection& connection;
  PrefetchedRows& rows;
};

// Paths that start alike share nodes: "a.b" and "a.c" give one root "a" with two children, so "a"
// is read once. One bad key fails the whole call, and a null entity fails at the first path.
Result<RelationshipPrefetch> RelationshipPrefetch::forKeyPaths(
    const EntityDescription* entity, const std::vector<std::string>& keyPaths) {
  RelationshipPrefetch prefetch;
  for (const std::string& path : keyPaths) {
    const EntityDescription* from = entity;
    std::vector<Node>* level = &prefetch.roots_;
    for (const std::string& key : split(path)) {
      const PropertyDescription* relationship = from ? from->propertyNamed(key) : nullptr;
      if (relationship == nullptr || relationship->isAttribute()) {
        return Error(kStoreErrorDomain, static_cast<long>(StoreErrorCode::InvalidRequest),
                     "Cannot prefetch " + path + " from " + (entity ? entity->name() : "nothing") +
                         ": " + key + " is no relationship");
      }
      auto it = std::find_if(level->begin(), level->end(),
                             [&](const Node& node) { return node.relationship == relationship; });
      // Growing a level may move its nodes, so `level` is taken from the iterator afterwards and
      // starts again at the roots for the next path.
      if (it == level->end()) it = level->insert(level->end(), Node{relationship, {}});
      level = &it->children;
      from = relationship->destination;
    }
  }
  return prefetch;
}

// A lease that cannot be had is logged and leaves the objects untouched.
void RelationshipPrefetch::run(ManagedObjectContext& context,
                               const std::vector<std::shared_ptr<ManagedObject>>& objects) const {
  if (roots_.empty() || objects.empty()) return;
  auto lease = context.store_->acquire();
  if (!lease) {
    ZUB_LOG_ERROR("RelationshipPrefetch: %s", lease.error().description.c_str());
    return;
  }
  auto rows = std::make_shared<PrefetchedRows>();
  // Rows whose results are gone are dropped here, so the list does not grow with every fetch.
  std::erase_if(context.prefetched_, [](const auto& weak) { return weak.expired(); });
  context.prefetched_.push_back(rows);
  Pass pass{context, ***lease, *rows};
  std::vector<ObjectID> ids;
  ids.reserve(objects.size());
  for (const auto& object : objects) ids.push_back(object->id_);
  for (const Node& node : roots_) visit(pass, node, ids);
  // The assignment may release rows that an earlier fetch left on the object, so it waits until
  // the walk, which can copy from earlier rows, is over. It also happens after a failed query, as
  // the rows read until then remain usable.
  for (const auto& object : objects) object->prefetched_ = rows;
}

// A failed or empty read ends this branch only; the caller goes on with the sibling nodes.
void RelationshipPrefetch::visit(Pass& pass, const Node& node,
                                 const std::vector<ObjectID>& owners) {
  auto reached = node.relationship->isToMany() ? readToMany(pass, node.relationship, owners)
                                               : readToOne(pass, node.relationship, owners);
  if (!reached || reached->empty()) return;
  for (const Node& child : node.children) visit(pass, child, *reached);
}

// Returns every distinct target, also those that need no query, because the child relationships
// must be followed from them too. Returns nullopt when a query fails.
std::optional<std::vector<ObjectID>> RelationshipPrefetch::readToOne(
    Pass& pass, const PropertyDescription* relationship, const std::vector<ObjectID>& owners) {
  ManagedObjectContext& context = pass.context;
  std::vector<ObjectID> targets;
  std::unordered_set<ObjectID, ObjectIDHash> seen;
  std::unordered_map<int64_t, ObjectID> wanted;
  std::vector<int64_t> keys;
  for (const ObjectID& owner : owners) {
    const StoreValue* value = nullptr;
    auto object = context.registered(owner);
    // A loaded object's values come before any row, since they may hold an unsaved change of the
    // relationship. An owner with neither contributes no target.
    if (object && object->state_ == ManagedObject::State::Loaded) {
      value = &object->values_[relationship->index];
    } else if (const PrefetchedRows::Row* row = context.prefetchedRow(owner)) {
      value = &row->values[relationship->index];
    }
    const auto* target = value ? std::get_if<ObjectID>(value) : nullptr;
    // Skips an unset relationship and a target already met: owners pointing to 7, 7, nothing and 9
    // give the targets 7 and 9.
    if (target == nullptr || !seen.insert(*target).second) continue;
    targets.push_back(*target);
    auto held = context.registered(*target);
    // Only a fault or a record without an object can use a row; others are already in `targets`
    // and need no read.
    if (held && held->state_ != ManagedObject::State::Fault) continue;
    if (pass.rows.find(*target)) continue;
    // The row is copied with its member lists because earlier rows live only as long as their own
    // results. The check of this pass's rows comes first, so a row is not copied onto itself.
    if (const PrefetchedRows::Row* earlier = context.prefetchedRow(*target)) {
      pass.rows.add(*target, earlier->values.size()) = *earlier;
      continue;
    }
    wanted[target->primaryKey()] = *target;
    keys.push_back(target->primaryKey());
  }
  // Records of an entity and its sub-entities are read from the root entity's table, so the row
  // itself has to tell its kind.
  const EntityDescription* root = relationship->destination->root();
  auto error = select(pass,
                      "SELECT " + context.store_->selectColumns(root) + " FROM " +
                          quoted(root->name()) + " WHERE pk IN ",
                      "", keys, {}, [&](const SqliteStatement& row) {
                        // Column 0 is the primary key and column 1 the entity name; the root's own
                        // columns start at 2.
                        ObjectID id(row.text(1), row.integer(0));
                        auto it = wanted.find(id.primaryKey());
                        if (it == wanted.end() || it->second != id)
                          return;  // not the record the owner names
                        const EntityDescription* kind =
                            context.model().entityNamed(id.entityName());
                        // The record's own kind decides how the row is read, as it may be a
                        // sub-entity of the destination with more properties.
                        if (kind != nullptr) keepRow(pass, kind, id, row);
                      });
  if (error) {
    ZUB_LOG_ERROR("RelationshipPrefetch: %s", error->description.c_str());
    return std::nullopt;
  }
  return targets;
}

// Groups the rows by the owner key in the inverse's column, lets the context work its unsaved
// links into each group, then stores the lists on live owners and on their rows. The relationship
// must have an inverse.
std::optional<std::vector<ObjectID>> RelationshipPrefetch::readToMany(
    Pass& pass, const PropertyDescription* relationship, const std::vector<ObjectID>& owners) {
  ManagedObjectContext& context = pass.context;
  const PropertyDescription* inverse = relationship->inverse;
  const EntityDescription* destination = relationship->destination;
  const EntityDescription* root = destination->root();

  // Owners whose members the store knows: not new, not gone.
  std::vector<ObjectID> stored;
  std::vector<int64_t> keys;
  for (const ObjectID& owner : owners) {
    auto object = context.registered(owner);
    if (object && (object->inserted_ || object->state_ == ManagedObject::State::Unavailable)) {
      continue;
    }
    stored.push_back(owner);
    keys.push_back(owner.primaryKey());
  }

  std::string suffix;
  std::vector<std::string> kinds;
  // An inverse declared by another entity can also be filled in by records that are not of the
  // destination's kind, so the query names the kinds it accepts. Their placeholders follow the key
  // slots, which is why select binds `extra` last: with 3 keys padded to 8 slots, the kinds start
  // at parameter 9.
  if (inverse->declaringEntity != destination) {
    kinds = destination->kindNames();
    suffix = " AND entity IN (";
    for (size_t i = 0; i < kinds.size(); ++i) suffix += i ? ", ?" : "?";
    suffix += ")";
  }
  std::unordered_map<int64_t, std::vector<ManagedObjectContext::MemberLink>> links;
  auto error = select(
      pass,
      "SELECT " + context.store_->selectColumns(root) + " FROM " + quoted(root->name()) +
          " WHERE " + quoted(root->columns()[inverse->column].name) + " IN ",
      suffix, keys, kinds, [&](const SqliteStatement& row) {
        ObjectID id(row.text(1), row.integer(0));
        int64_t order = inverse->orderColumn >= 0 ? row.integer(2 + inverse->orderColumn) : 0;
        // The link is noted even when the row is not kept, so membership does not depend on what
        // keepRow does.
        links[row.integer(2 + inverse->column)].push_back({id, order});
        const EntityDescription* kind = context.model().entityNamed(id.entityName());
        if (kind != nullptr && kind->isKindOf(destination)) keepRow(pass, kind, id, row);
      });
  if (error) {
    ZUB_LOG_ERROR("RelationshipPrefetch: %s", error->description.c_str());
    return std::nullopt;
  }

  std::vector<ObjectID> reached;
  std::unordered_set<ObjectID, ObjectIDHash> seen;
  for (const ObjectID& owner : stored) {
    auto found = links.find(owner.primaryKey());
    // An owner without rows still goes through linkedMembers with an empty list, since unsaved
    // links can give it members.
    std::vector<ObjectID> members =
        context.linkedMembers(owner, relationship,
                              found == links.end() ? std::vector<ManagedObjectContext::MemberLink>{}
                                                   : std::move(found->second));
    if (auto object = context.registered(owner)) {
      auto& cache = object->members_[relationship->index];
      // A list the object already has wins over the one just read, and the walk continues from
      // that list.
      if (cache) {
        members = *cache;
      } else {
        cache = members;
      }
    }
    for (const ObjectID& member : members) {
      if (seen.insert(member).second) reached.push_back(member);
    }
    // Moving the list is allowed only here, after the loop above has read it.
    if (PrefetchedRows::Row* row = context.prefetchedRow(owner)) {
      row->members[relationship->index] = std::move(members);
    }
  }
  return reached;
}

// Without keys nothing runs. A failing chunk ends the call, but rows of earlier chunks have
// already reached `each` and stay where it put them.
std::optional<Error> RelationshipPrefetch::select(
    Pass& pass, const std::string& prefix, const std::string& suffix,
    const std::vector<int64_t>& keys, const std::vector<std::string>& extra,
    const std::function<void(const SqliteStatement&)>& each) {
  for (size_t start = 0; start < keys.size(); start += kKeysPerQuery) {
    // For 600 keys the chunks are 512 and 88, the second padded to 128 slots.
    size_t count = std::min(kKeysPerQuery, keys.size() - start);
    size_t slots = kFewestSlots;
    while (slots < count) slots *= 2;
    std::string sql = prefix + "(";
    for (size_t i = 0; i < slots; ++i) sql += i ? ", ?" : "?";
    sql += ")" + suffix;
    Error error;
    // The statement ends with each turn of the loop, which resets it before the next chunk borrows
    // the same cached one, as two full chunks do.
    auto statement = pass.connection.prepare(sql, &error);
    if (!statement) return error;
    int index = 1;
    // Padding repeats the last key, which matches nothing more.
    for (size_t i = 0; i < slots; ++i) {
      statement->bind(index++, keys[start + std::min(i, count - 1)]);
    }
    for (const std::string& value : extra) statement->bind(index++, value);
    int rc;
    while ((rc = statement->step()) == SQLITE_ROW) each(*statement);
    if (rc != SQLITE_DONE) return pass.connection.lastError("Prefetching records");
  }
  return std::nullopt;
}

// A record reached twice in a pass reuses its row: values and orders are read again, while member
// lists already found stay.
void RelationshipPrefetch::keepRow(Pass& pass, const EntityDescription* entity, const ObjectID& id,
                                   const SqliteStatement& row) {
  auto object = pass.context.registered(id);
  if (object && object->state_ != ManagedObject::State::Fault) return;
  PrefetchedRows::Row& kept = pass.rows.add(id, entity->properties().size());
  ManagedObjectContext::readRow(entity, row, kept.values, kept.orders);
}

}  // namespace platform
