#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Error.h"
#include "platform/store/StoreValue.h"

namespace platform {

class EntityDescription;
class ManagedObject;

enum class AttributeType { String, Date, Boolean, Integer16 };
enum class DeleteRule { Nullify, Cascade };

// One attribute or relationship of an entity. Owned by the entity that declares it and shared,
// unchanged, by its sub-entities (it has the same index in each of them).
struct PropertyDescription {
  enum class Kind { Attribute, ToOne, ToMany };

  std::string name;
  Kind kind = Kind::Attribute;
  int index = -1;  // position in the entity's properties(), the same in every sub-entity
  const EntityDescription* declaringEntity = nullptr;

  // Attributes.
  AttributeType type = AttributeType::String;
  bool indexed = false;
  StoreValue defaultValue;

  // Relationships.
  const EntityDescription* destination = nullptr;
  const PropertyDescription* inverse = nullptr;
  bool ordered = false;  // to-many only: members keep the order in which they were linked
  DeleteRule deleteRule = DeleteRule::Nullify;

  // Storage in the table of the entity's root: value column (attribute, or a to-one's target
  // key), the to-one target's entity name, and the link order when the inverse is ordered.
  int column = -1;
  int entityColumn = -1;
  int orderColumn = -1;

  bool isAttribute() const { return kind == Kind::Attribute; }
  bool isToOne() const { return kind == Kind::ToOne; }
  bool isToMany() const { return kind == Kind::ToMany; }
};

// One column of a root entity's table. Names come from the model only.
struct ColumnDescription {
  std::string name;
  std::string sqlType;  // "TEXT", "REAL" or "INTEGER"
  bool indexed = false;
};

// An entity: its name, its record class, its parent, and its properties (inherited first).
// Immutable once its model is built; any thread.
class EntityDescription {
 public:
  const std::string& name() const { return name_; }
  const std::string& className() const { return className_; }
  const EntityDescription* parent() const { return parent_; }
  const EntityDescription* root() const { return parent_ ? parent_->root() : this; }
  const std::vector<const EntityDescription*>& subentities() const { return subentities_; }
  // This entity and every entity below it, this one first.
  const std::vector<std::string>& kindNames() const { return kindNames_; }
  bool isKindOf(const EntityDescription* other) const;

  const std::vector<const PropertyDescription*>& properties() const { return properties_; }
  const PropertyDescription* propertyNamed(const std::string& name) const;

  // Table of the root entity (pk, entity, then every column of the tree); empty below the root.
  const std::vector<ColumnDescription>& columns() const { return root()->columns_; }

 private:
  friend class ManagedObjectModel;
  std::string name_;
  std::string className_;
  const EntityDescription* parent_ = nullptr;
  std::vector<const EntityDescription*> subentities_;
  std::vector<std::string> kindNames_;
  std::vector<std::unique_ptr<PropertyDescription>> declared_;
  std::vector<const PropertyDescription*> properties_;
  std::map<std::string, const PropertyDescription*> byName_;
  std::vector<ColumnDescription> columns_;
};

// The entities of a store and how they map onto SQLite tables, read from a model description:
//
//   {"name": "Zub", "entities": [
//     {"name": "Answer", "class": "ZubAnswer",
//      "attributes": [{"name": "requestID", "type": "string", "indexed": true}],
//      "relationships": [{"name": "byTheWays", "destination": "ByTheWay", "inverse": "answer",
//                         "toMany": true, "ordered": true, "deleteRule": "cascade"}]},
//     {"name": "Title", "parent": "DisplayText", ...}]}
//
// Attribute types: "string", "date", "boolean", "integer16"; "default" gives a default value.
// A to-many relationship's inverse must be a to-one. Names are letters and digits only, which
// keeps every table and column name built from them well-formed. Each root entity (one without
// a parent) has one table holding the records of its whole tree.
//
// Record classes are made through factories that the application installs before the model is
// shared; an entity without one makes plain ManagedObject records. Any thread once built.
class ManagedObjectModel {
 public:
  using Factory = std::function<std::shared_ptr<ManagedObject>()>;

  static Result<std::shared_ptr<ManagedObjectModel>> fromJSON(const nlohmann::json& description);
  static Result<std::shared_ptr<ManagedObjectModel>> fromJSONText(const std::string& text);

  const std::string& name() const { return name_; }
  const EntityDescription* entityNamed(const std::string& name) const;
  const std::vector<const EntityDescription*>& entities() const { return entityList_; }
  const std::vector<const EntityDescription*>& rootEntities() const { return roots_; }

  // The structure that decides the store's layout: entities, parents, attributes with their
  // types, relationships with their targets, kinds and inverses. Defaults, indexes and delete
  // rules are not part of it. Stored in each store to check and migrate it.
  const nlohmann::json& structure() const { return structure_; }
  // A positive 31-bit hash of structure(): the store's schema version.
  int32_t versionHash() const { return versionHash_; }

  void setFactory(const std::string& entityName, Factory factory);
  std::shared_ptr<ManagedObject> makeObject(const EntityDescription* entity) const;

 private:
  std::string name_;
  std::map<std::string, std::unique_ptr<EntityDescription>> entities_;
  std::vector<const EntityDescription*> entityList_;
  std::vector<const EntityDescription*> roots_;
  std::map<std::string, Factory> factories_;
  nlohmann::json structure_;
  int32_t versionHash_ = 0;
};

}  // namespace platform
