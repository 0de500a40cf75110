#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/ObjectID.h"

namespace platform {

class ManagedObject;
class ManagedObjectContext;
class PrefetchedRows;
class SqliteConnection;
class SqliteStatement;

// Reads ahead, for the results of one fetch, the records at the ends of some relationship key
// paths ("answerEntities", "answerEntities.title", "mainEntity.properties"; a path also reads the
// relationships on its way). Each relationship costs one query for all the fetched records (one
// per 512 of them) instead of one query per record when it is used:
//
//   auto prefetch = RelationshipPrefetch::forKeyPaths(entity, {"answerEntities.title"});
//   if (!prefetch) return prefetch.error();
//   prefetch->run(context, results);
//
// The rows go into a PrefetchedRows that the results hold; to-many member lists go into the
// objects that are alive. Objects already read are left as they are (their unsaved changes too),
// and member lists take the context's unsaved links into account exactly as a member read does.
// Thread of the context.
class RelationshipPrefetch {
 public:
  RelationshipPrefetch() = default;

  // The relationships of `keyPaths` from `entity`, or an error naming a path that is not a
  // chain of relationships of the model.
  static Result<RelationshipPrefetch> forKeyPaths(const EntityDescription* entity,
                                                  const std::vector<std::string>& keyPaths);

  bool empty() const { return roots_.empty(); }

  // Reads ahead for `objects`, all of `context`. A failing query is logged and leaves the
  // records concerned to be read when they are used.
  void run(ManagedObjectContext& context,
           const std::vector<std::shared_ptr<ManagedObject>>& objects) const;

 private:
  struct Node {
    const PropertyDescription* relationship = nullptr;
    std::vector<Node> children;
  };
  struct Pass;

  static void visit(Pass& pass, const Node& node, const std::vector<ObjectID>& owners);
  static std::optional<std::vector<ObjectID>> readToOne(Pass& pass,
                                                        const PropertyDescription* relationship,
                                                        const std::vector<ObjectID>& owners);
  static std::optional<std::vector<ObjectID>> readToMany(Pass& pass,
                                                         const PropertyDescription* relationship,
                                                         const std::vector<ObjectID>& owners);
  // Runs `prefix` + "(?, ...)" + `suffix` over `keys` in chunks, binding `extra` after the keys,
  // and hands every row to `each`.
  static std::optional<Error> select(Pass& pass, const std::string& prefix,
                                     const std::string& suffix, const std::vector<int64_t>& keys,
                                     const std::vector<std::string>& extra,
                                     const std::function<void(const SqliteStatement&)>& each);
  // Keeps the row of a record of kind `entity` in the pass's rows, unless its object is read.
  static void keepRow(Pass& pass, const EntityDescription* entity, const ObjectID& id,
                      const SqliteStatement& row);

  std::vector<Node> roots_;
};

}  // namespace platform
