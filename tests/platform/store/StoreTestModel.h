/*
 * Supplies the schema the store tests share, first as a JSON description and then as the model
 * that PersistentStore::open takes. Tests address entities, attributes and relationships by the
 * names given here, so renaming one breaks them at run time and not at compile time.
 */
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/store/ManagedObjectModel.h"

namespace storetest {

// A small model shaped like the answer model: a root with attributes of every type, an entity
// tree ("Item" with "MainItem" and "ListItem"), one-to-one, ordered and unordered to-many
// relationships, cascade and nullify rules.
inline nlohmann::json modelDescription() {
  // Both sides of a relationship name each other as inverse and have to be changed together. Item
  // declares notes once for MainItem and ListItem, and Note's item points at the parent, so a note
  // can belong to either kind. Of the to-many relationships only listItems is marked ordered.
  // Malformed JSON makes parse() throw.
  return nlohmann::json::parse(R"({
    "name": "Test",
    "entities": [
      {"name": "Answer",
       "attributes": [
         {"name": "requestID", "type": "string", "indexed": true},
         {"name": "text", "type": "string"},
         {"name": "sortDate", "type": "date", "indexed": true},
         {"name": "done", "type": "boolean", "default": false},
         {"name": "level", "type": "integer16"}],
       "relationships": [
         {"name": "mainItem", "destination": "MainItem", "inverse": "answer", "deleteRule": "cascade"},
         {"name": "listItems", "destination": "ListItem", "inverse": "answer", "toMany": true,
          "ordered": true, "deleteRule": "cascade"},
         {"name": "notes", "destination": "Note", "inverse": "answer", "toMany": true,
          "deleteRule": "cascade"},
         {"name": "extras", "destination": "Extra", "inverse": "answer", "toMany": true}]},
      {"name": "Item",
       "attributes": [{"name": "name", "type": "string"}],
       "relationships": [
         {"name": "notes", "destination": "Note", "inverse": "item", "toMany": true,
          "deleteRule": "cascade"}]},
      {"name": "MainItem", "parent": "Item",
       "relationships": [{"name": "answer", "destination": "Answer", "inverse": "mainItem"}]},
      {"name": "ListItem", "parent": "Item",
       "relationships": [{"name": "answer", "destination": "Answer", "inverse": "listItems"}]},
      {"name": "Note",
       "attributes": [{"name": "key", "type": "string"}, {"name": "value", "type": "string"}],
       "relationships": [
         {"name": "answer", "destination": "Answer", "inverse": "notes"},
         {"name": "item", "destination": "Item", "inverse": "notes"}]},
      {"name": "Extra",
       "attributes": [{"name": "text", "type": "string"}],
       "relationships": [{"name": "answer", "destination": "Answer", "inverse": "extras"}]}
    ]})");
}

// Builds a new model on each call. A description that fromJSON rejects gives a null pointer and
// its error is dropped, so a mistake in the JSON above shows up only where the model is used.
inline std::shared_ptr<const platform::ManagedObjectModel> model() {
  auto result = platform::ManagedObjectModel::fromJSON(modelDescription());
  return result ? std::shared_ptr<const platform::ManagedObjectModel>(*result) : nullptr;
}

}  // namespace storetest
