/*
 * Turns a JSON description of entities into a linked model: who inherits from whom, which
 * properties each entity has, which relationships are inverses, and which table columns hold them.
 * The small helpers read and check single JSON members, and fromJSON runs five passes over them,
 * each relying on what the earlier ones resolved, so their order matters. The first problem found
 * ends the build with an InvalidModel error and the half-built model is dropped. Entities own
 * their declared properties and the model owns the entities, so the raw pointers between them last
 * as long as the model.
 */
#include "platform/store/ManagedObjectModel.h"

#include <algorithm>
#include <cctype>

#include "platform/store/ManagedObject.h"
#include "platform/store/StoreError.h"

namespace platform {
namespace {

// Accepts 1 to 64 letters and digits, starting with a letter. Underscores are refused, and pass 5
// relies on that when it joins names with them: no property can be called "folder_entity" and
// clash with the second column of a relationship "folder".
bool isPlainName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  if (!std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

Error modelError(const std::string& message) {
  return Error(kStoreErrorDomain, static_cast<long>(StoreErrorCode::InvalidModel),
               "Invalid store model: " + message);
}

// A missing member and one of another type both give an empty string, so callers treat the two
// alike: a required name then fails isPlainName, while an optional one such as "parent" counts as
// not given.
std::string stringMember(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Only a JSON true counts. The number 1 or the string "true" reads as false, without an error.
bool boolMember(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// These words are both what a description may write as "type" and what goes into the hashed
// structure, so changing one breaks existing descriptions and changes the version hash of models
// that use it.
const char* typeName(AttributeType type) {
  switch (type) {
    case AttributeType::String:
      return "string";
    case AttributeType::Date:
      return "date";
    case AttributeType::Boolean:
      return "boolean";
    case AttributeType::Integer16:
      return "integer16";
  }
  return "string";
}

const char* sqlType(AttributeType type) {
  switch (type) {
    case AttributeType::String:
      return "TEXT";
    case AttributeType::Date:
      return "REAL";
    default:
      return "INTEGER";
  }
}

// Looks for the type whose typeName equals the text, so the two cannot drift apart, but a new type
// must also be added to this list to be accepted. On failure *type is left as it was.
bool parseType(const std::string& text, AttributeType* type) {
  for (AttributeType t : {AttributeType::String, AttributeType::Date, AttributeType::Boolean,
                          AttributeType::Integer16}) {
    if (text == typeName(t)) {
      *type = t;
      return true;
    }
  }
  return false;
}

// Converts a default to the form a value of that type is held in: dates as double, booleans as
// int64_t 1 or 0. The JSON type must fit, so an explicit null is an error rather than "no
// default", and *out is written only on success.
bool parseDefault(const nlohmann::json& value, AttributeType type, StoreValue* out) {
  switch (type) {
    case AttributeType::String:
      if (!value.is_string()) return false;
      *out = value.get<std::string>();
      return true;
    case AttributeType::Date:
      if (!value.is_number()) return false;
      *out = value.get<double>();
      return true;
    case AttributeType::Boolean:
      if (!value.is_boolean()) return false;
      *out = int64_t{value.get<bool>() ? 1 : 0};
      return true;
    case AttributeType::Integer16:
      if (!value.is_number_integer()) return false;
      {
        int64_t number = value.get<int64_t>();
        // Checked while still 64 bits wide: 40000 is refused here instead of being cut down to a
        // different 16-bit number.
        if (number < INT16_MIN || number > INT16_MAX) return false;
        *out = number;
      }
      return true;
  }
  return false;
}

int32_t hashStructure(const std::string& text) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  // Folds all 64 bits into 31 by XORing bits 0-30, 31-61 and 62-63, so the result is never
  // negative. Zero is replaced by 1, which leaves a range of 1 to 0x7fffffff.
  auto version = static_cast<int32_t>((hash ^ (hash >> 31) ^ (hash >> 62)) & 0x7fffffff);
  return version == 0 ? 1 : version;
}

}  // namespace

// An entity is a kind of itself, and a null `other` gives false. The walk ends only because pass 2
// refuses parent cycles.
bool EntityDescription::isKindOf(const EntityDescription* other) const {
  for (const EntityDescription* e = this; e != nullptr; e = e->parent_) {
    if (e == other) return true;
  }
  return false;
}

// Finds inherited properties too, since pass 3 starts each entity's map from its parent's. Before
// that pass the map is empty.
const PropertyDescription* EntityDescription::propertyNamed(const std::string& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

const EntityDescription* ManagedObjectModel::entityNamed(const std::string& name) const {
  auto it = entities_.find(name);
  return it == entities_.end() ? nullptr : it->second.get();
}

void ManagedObjectModel::setFactory(const std::string& entityName, Factory factory) {
  factories_[entityName] = std::move(factory);
}

// The factory is looked up by the entity's exact name, so a subentity does not use its parent's.
// With no factory, an empty one, or one that returns null, the result is a plain ManagedObject.
std::shared_ptr<ManagedObject> ManagedObjectModel::makeObject(
    const EntityDescription* entity) const {
  auto it = factories_.find(entity->name());
  if (it != factories_.end() && it->second) {
    if (auto object = it->second()) return object;
  }
  return std::make_shared<ManagedObject>();
}

Result<std::shared_ptr<ManagedObjectModel>> ManagedObjectModel::fromJSONText(
    const std::string& text) {
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // line turns into an error.
  nlohmann::json description = nlohmann::json::parse(text, nullptr, false);
  if (description.is_discarded()) return modelError("the description is not JSON");
  return fromJSON(description);
}

Result<std::shared_ptr<ManagedObjectModel>> ManagedObjectModel::fromJSON(
    const nlohmann::json& description) {
  if (!description.is_object()) return modelError("the description is not an object");
  auto model = std::make_shared<ManagedObjectModel>();
  model->name_ = stringMember(description, "name");
  auto entitiesIt = description.find("entities");
  if (entitiesIt == description.end() || !entitiesIt->is_array() || entitiesIt->empty()) {
    return modelError("no entities");
  }
  const nlohmann::json& entityList = *entitiesIt;

  // Pass 1: entities and their declared properties.
  std::map<const PropertyDescription*, std::pair<std::string, std::string>> pending;
  // Parents, like the destinations and inverses in `pending`, are kept as names until every entity
  // exists, so the description may list entities in any order. An empty parent name means a root.
  std::map<const EntityDescription*, std::string> parentNames;
  for (const nlohmann::json& item : entityList) {
    if (!item.is_object()) return modelError("an entity is not an object");
    auto entity = std::make_unique<EntityDescription>();
    entity->name_ = stringMember(item, "name");
    if (!isPlainName(entity->name_)) return modelError("bad entity name '" + entity->name_ + "'");
    if (model->entities_.count(entity->name_)) {
      return modelError("entity '" + entity->name_ + "' twice");
    }
    entity->className_ = stringMember(item, "class");
    if (entity->className_.empty()) entity->className_ = entity->name_;
    parentNames[entity.get()] = stringMember(item, "parent");

    auto attributes = item.find("attributes");
    if (attributes != item.end()) {
      if (!attributes->is_array()) return modelError(entity->name_ + ": attributes not a list");
      for (const nlohmann::json& a : *attributes) {
        if (!a.is_object()) return modelError(entity->name_ + ": bad attribute");
        auto property = std::make_unique<PropertyDescription>();
        property->name = stringMember(a, "name");
        property->kind = PropertyDescription::Kind::Attribute;
        if (!isPlainName(property->name)) {
          return modelError(entity->name_ + ": bad attribute name '" + property->name + "'");
        }
        if (!parseType(stringMember(a, "type"), &property->type)) {
          return modelError(entity->name_ + "." + property->name + ": unknown type");
        }
        property->indexed = boolMember(a, "indexed");
        auto defaultIt = a.find("default");
        if (defaultIt != a.end() &&
            !parseDefault(*defaultIt, property->type, &property->defaultValue)) {
          return modelError(entity->name_ + "." + property->name + ": bad default");
        }
        property->declaringEntity = entity.get();
        entity->declared_.push_back(std::move(property));
      }
    }
    auto relationships = item.find("relationships");
    if (relationships != item.end()) {
      if (!relationships->is_array()) {
        return modelError(entity->name_ + ": relationships not a list");
      }
      for (const nlohmann::json& r : *relationships) {
        if (!r.is_object()) return modelError(entity->name_ + ": bad relationship");
        auto property = std::make_unique<PropertyDescription>();
        property->name = stringMember(r, "name");
        if (!isPlainName(property->name)) {
          return modelError(entity->name_ + ": bad relationship name '" + property->name + "'");
        }
        property->kind = boolMember(r, "toMany") ? PropertyDescription::Kind::ToMany
                                                 : PropertyDescription::Kind::ToOne;
        // "ordered" has a meaning only on the to-many side; on a to-one relationship it is dropped
        // without an error.
        property->ordered = property->isToMany() && boolMember(r, "ordered");
        std::string rule = stringMember(r, "deleteRule");
        if (rule == "cascade") {
          property->deleteRule = DeleteRule::Cascade;
        } else if (rule.empty() || rule == "nullify") {
          property->deleteRule = DeleteRule::Nullify;
        } else {
          return modelError(entity->name_ + "." + property->name + ": unknown delete rule");
        }
        property->declaringEntity = entity.get();
        pending[property.get()] = {stringMember(r, "destination"), stringMember(r, "inverse")};
        entity->declared_.push_back(std::move(property));
      }
    }
    // The list keeps the description's order, which the map does not, and later passes follow it.
    // The pointer stays good after the move below, because only ownership moves and not the
    // entity.
    model->entityList_.push_back(entity.get());
    model->entities_[entity->name_] = std::move(entity);
  }

  // Pass 2: parents, with no cycles.
  for (const EntityDescription* entity : model->entityList_) {
    const std::string& parentName = parentNames[entity];
    if (parentName.empty()) continue;
    const EntityDescription* parent = model->entityNamed(parentName);
    if (parent == nullptr) return modelError(entity->name_ + ": unknown parent " + parentName);
    auto* mutableEntity = const_cast<EntityDescription*>(entity);
    mutableEntity->parent_ = parent;
    const_cast<EntityDescription*>(parent)->subentities_.push_back(entity);
  }
  for (const EntityDescription* entity : model->entityList_) {
    int depth = 0;
    for (const EntityDescription* e = entity; e != nullptr; e = e->parent_) {
      // A chain without a cycle has at most as many steps as there are entities. With A and B as
      // each other's parents, the third step exceeds 2 and is refused. Without this check,
      // `collect` below would recurse forever.
      if (++depth > static_cast<int>(model->entityList_.size())) {
        return modelError(entity->name_ + ": parent cycle");
      }
    }
    if (entity->parent_ == nullptr) model->roots_.push_back(entity);
  }

  // Pass 3: properties of each entity, inherited first, in parent-before-child order.
  std::function<Result<bool>(EntityDescription*)> fill = [&](EntityDescription* entity) {
    // Copying the parent's list first gives an inherited property the same index in every
    // subentity. If the parent has 2 properties, at 0 and 1, the first one declared by each child
    // gets index 2, so an index is unique within one entity but not among siblings.
    if (entity->parent_ != nullptr) entity->properties_ = entity->parent_->properties_;
    entity->byName_ = entity->parent_ ? entity->parent_->byName_
                                      : std::map<std::string, const PropertyDescription*>{};
    for (auto& property : entity->declared_) {
      // The map already holds the inherited names, so this refuses redeclaring a parent's property
      // as well as a repeat within the entity. Siblings may use the same name.
      if (entity->byName_.count(property->name)) {
        return Result<bool>(modelError(entity->name_ + "." + property->name + " twice"));
      }
      property->index = static_cast<int>(entity->properties_.size());
      entity->properties_.push_back(property.get());
      entity->byName_[property->name] = property.get();
    }
    for (const EntityDescription* child : entity->subentities_) {
      auto result = fill(const_cast<EntityDescription*>(child));
      if (!result) return result;
    }
    return Result<bool>(true);
  };
  for (const EntityDescription* root : model->roots_) {
    auto result = fill(const_cast<EntityDescription*>(root));
    if (!result) return result.error();
  }
  for (const EntityDescription* entity : model->entityList_) {
    std::vector<std::string> names;
    // Lists the entity itself and then everything below it, depth first: for Base with children A
    // and B, where A has child C, the names are Base, A, C, B.
    std::function<void(const EntityDescription*)> collect = [&](const EntityDescription* e) {
      names.push_back(e->name_);
      for (const EntityDescription* child : e->subentities_) collect(child);
    };
    collect(entity);
    const_cast<EntityDescription*>(entity)->kindNames_ = names;
  }

  // Pass 4: destinations and inverses.
  for (auto& [constProperty, names] : pending) {
    auto* property = const_cast<PropertyDescription*>(constProperty);
    std::string where = property->declaringEntity->name_ + "." + property->name;
    property->destination = model->entityNamed(names.first);
    if (property->destination == nullptr) return modelError(where + ": unknown destination");
    // The lookup needs the maps of pass 3. An empty or unknown inverse name gives nullptr, so a
    // relationship without an inverse is refused.
    property->inverse = property->destination->propertyNamed(names.second);
    if (property->inverse == nullptr || property->inverse->isAttribute()) {
      return modelError(where + ": missing inverse");
    }
  }
  // A second loop, because the checks read the inverse's own inverse, which may not be set until
  // the first loop has finished. A to-one relationship may be its own inverse.
  for (auto& [property, names] : pending) {
    std::string where = property->declaringEntity->name_ + "." + property->name;
    const PropertyDescription* inverse = property->inverse;
    if (inverse->inverse != property) return modelError(where + ": inverses do not pair");
    // Pairing alone also accepts an inherited inverse. Say Person declares "books", and Book's
    // "author" points to Writer, a child of Person: the names pair through inheritance, but Person
    // is not a kind of Writer, so it is refused. Each side's destination must therefore be the
    // very entity that declares the other side.
    if (!property->declaringEntity->isKindOf(inverse->destination) ||
        !inverse->declaringEntity->isKindOf(property->destination)) {
      return modelError(where + ": inverse destinations do not match");
    }
    // Links are stored only in columns of the to-one side, so a pair with no such side would have
    // nowhere to keep them.
    if (property->isToMany() && inverse->isToMany()) {
      return modelError(where + ": many-to-many relationships are not supported");
    }
  }

  // Pass 5: tables and columns, and the structure that versions them.
  nlohmann::json structure = nlohmann::json::object();
  for (const EntityDescription* root : model->roots_) {
    auto* table = const_cast<EntityDescription*>(root);
    // A whole inheritance tree shares its root's table: every column is added to the root, and a
    // property's column number is its position in the root's list. The declaring entity's name in
    // front keeps equal property names of siblings apart.
    std::function<void(const EntityDescription*)> addColumns = [&](const EntityDescription* e) {
      for (auto& property : e->declared_) {
        std::string base = e->name_ + "_" + property->name;
        if (property->isAttribute()) {
          property->column = static_cast<int>(table->columns_.size());
          table->columns_.push_back({base, sqlType(property->type), property->indexed});
        } else if (property->isToOne()) {
          // A to-one "folder" of Item takes Item_folder and Item_folder_entity, plus
          // Item_folder_order when its inverse is an ordered to-many. A to-many gets no column of
          // its own, and in a one-to-one pair both sides get theirs.
          property->column = static_cast<int>(table->columns_.size());
          table->columns_.push_back({base, "INTEGER", true});
          property->entityColumn = static_cast<int>(table->columns_.size());
          table->columns_.push_back({base + "_entity", "TEXT", false});
          if (property->inverse->isToMany() && property->inverse->ordered) {
            property->orderColumn = static_cast<int>(table->columns_.size());
            table->columns_.push_back({base + "_order", "INTEGER", false});
          }
        }
      }
      for (const EntityDescription* child : e->subentities_) addColumns(child);
    };
    addColumns(root);
  }
  // Collects what the version depends on: parents, attribute types, and the shape of
  // relationships. Defaults, indexes, delete rules and class names are left out, so changing those
  // keeps the same hash.
  for (const EntityDescription* entity : model->entityList_) {
    nlohmann::json e = nlohmann::json::object();
    e["parent"] = entity->parent_ ? entity->parent_->name_ : "";
    nlohmann::json attributes = nlohmann::json::object();
    nlohmann::json relationships = nlohmann::json::object();
    for (auto& property : entity->declared_) {
      if (property->isAttribute()) {
        attributes[property->name] = typeName(property->type);
      } else {
        relationships[property->name] = {{"destination", property->destination->name_},
                                         {"inverse", property->inverse->name},
                                         {"toMany", property->isToMany()},
                                         {"ordered", property->ordered}};
      }
    }
    e["attributes"] = attributes;
    e["relationships"] = relationships;
    structure[entity->name_] = e;
  }
  model->structure_ = structure;
  // JSON objects keep their keys sorted, so listing the same entities or properties in another
  // order gives the same text and the same hash.
  model->versionHash_ = hashStructure(structure.dump());
  return model;
}

}  // namespace platform
