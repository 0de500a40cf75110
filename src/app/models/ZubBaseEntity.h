#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/models/_ZubBaseEntity.h"

// Something an answer is about: its main entity, a list entity, an entity of the question, or the
// entity a display text stands for. Thread of its context.
class ZubBaseEntity : public _ZubBaseEntity {
 public:
  // Fills the record from a reply's entity object: id, image, layout, title, subtitles and
  // properties. The caller passes only objects whose "obid" is a non-empty string.
  void populateFromAnswerDictionary(const nlohmann::json& entity);

  // The `value` of a property of this entity whose key is `name` (the first one met when several
  // share it); nothing when there is none.
  std::optional<std::string> propertyNamed(const std::string& name);
  std::optional<std::string> displayHint() { return propertyNamed("display_hint"); }
  std::optional<std::string> address() { return propertyNamed("address"); }
  std::optional<std::string> displayName() { return propertyNamed("name"); }
  // The leading number of the first "latitude" / "longitude" / "map_zoom_level" property's
  // value ("51.5" -> 51.5, text that is no number -> 0); nothing when that property is missing
  // or its value is empty.
  std::optional<double> latitude();
  std::optional<double> longitude();
  std::optional<int> mapZoomLevel();

 private:
  // The value of the first property named `name`, when that value is non-empty.
  std::optional<std::string> numberText(const std::string& name);
};
