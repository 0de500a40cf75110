#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "app/models/_ZubProperty.h"

// A key and value of an answer or of an entity. Thread of its context.
class ZubProperty : public _ZubProperty {
 public:
  // Fills the record from one property object of a reply's property map, under `key`. A
  // property object with neither a "value" nor an "obid" string gives no property: the record
  // then deletes itself from its context.
  void populateFromAnswerDictionary(const nlohmann::json& property, const std::string& key);
};
