/*
 * Turns one entity object of a reply into stored records and reads typed values back out of its
 * properties. The fill sets the entity's own fields, then inserts a record for the title, for each
 * subtitle and for each property value, and ties each one to this entity before filling it. The
 * number readers go the other way: they find a property by key and parse the start of its text, so
 * "52.5 N" reads as 52.5.
 */
#include "app/models/ZubBaseEntity.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>

#include "app/models/ZubProperty.h"
#include "app/models/ZubReplyValues.h"
#include "app/models/ZubSubTitle.h"
#include "app/models/ZubTitle.h"
#include "platform/NumberText.h"

namespace {

// The leading decimal number of a text (white space, sign, digits, fraction, exponent); 0 when
// the text starts with no number.
double leadingDouble(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  // Without a digit before or after the point there is no number: "-", "." and "abc" all end here,
  // so from_chars below gets at least one digit.
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // The place of the "e" is kept because an exponent counts only with a digit: "12e+" goes back
    // to the mark and reads as 12, while "12e1" reads as 120.
    size_t mark = i++;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i, ++exponentDigits;
    }
    if (exponentDigits == 0) i = mark;
  }
  // from_chars reads a decimal point whatever the process locale; it takes no leading '+'.
  if (text[start] == '+') ++start;
  double value = 0;
  std::from_chars(text.data() + start, text.data() + i, value);
  return value;
}

}  // namespace

void ZubBaseEntity::populateFromAnswerDictionary(const nlohmann::json& entity) {
  setId(ZubReplyValues::string(entity, "obid"));
  const nlohmann::json* image = ZubReplyValues::object(entity, "image");
  // An absent or empty image object leaves the three image fields as they were.
  if (image != nullptr && !image->empty()) {
    setImageURL(ZubReplyValues::string(*image, "value"));
    setImageSource(ZubReplyValues::string(*image, "source"));
    setImageSourceURL(ZubReplyValues::string(*image, "sourceUrl"));
  }
  setLayout(ZubReplyValues::string(entity, "layout"));

  // The fields above need no context; the child records below do, since they are inserted into the
  // same one as this entity.
  auto context = managedObjectContext();
  if (!context) return;
  auto self = std::static_pointer_cast<ZubBaseEntity>(shared_from_this());
  if (const nlohmann::json* title = ZubReplyValues::object(entity, "title")) {
    if (auto record =
            std::dynamic_pointer_cast<ZubTitle>(context->insertNewObject(ZubTitle::entityName()))) {
      record->setParentEntity(self);
      record->populateFromResultDictionary(*title);
    }
  }
  if (const nlohmann::json* subtitles = ZubReplyValues::array(entity, "subTitles")) {
    for (const nlohmann::json& subtitle : *subtitles) {
      if (!subtitle.is_object()) continue;
      if (auto record = std::dynamic_pointer_cast<ZubSubTitle>(
              context->insertNewObject(ZubSubTitle::entityName()))) {
        record->setParentEntity(self);
        record->populateFromResultDictionary(subtitle);
      }
    }
  }
  if (const nlohmann::json* properties = ZubReplyValues::object(entity, "properties")) {
    // Each key holds an array, and each object in it becomes a record of its own: two objects
    // under "phone" give two properties with the key "phone".
    for (const auto& [key, values] : properties->items()) {
      if (!values.is_array()) continue;
      for (const nlohmann::json& value : values) {
        if (!value.is_object()) continue;
        if (auto record = std::dynamic_pointer_cast<ZubProperty>(
                context->insertNewObject(ZubProperty::entityName()))) {
          // The parent is set before the fill because the fill may delete the record again, so
          // nothing here touches it afterwards.
          record->setParentEntity(self);
          record->populateFromAnswerDictionary(value, key);
        }
      }
    }
  }
}

// The first property with the key wins. Nothing comes back both when no property matches and when
// the match has no value.
std::optional<std::string> ZubBaseEntity::propertyNamed(const std::string& name) {
  for (const auto& property : properties()) {
    if (property && property->key() == name) return property->value();
  }
  return std::nullopt;
}

// Stops at the first property with the key, even when its value is missing or empty, and so tells
// "no number given" apart from 0.
std::optional<std::string> ZubBaseEntity::numberText(const std::string& name) {
  for (const auto& property : properties()) {
    if (!property || property->key() != name) continue;
    std::optional<std::string> value = property->value();
    if (!value || value->empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::optional<double> ZubBaseEntity::latitude() {
  std::optional<std::string> text = numberText("latitude");
  if (!text) return std::nullopt;
  return leadingDouble(*text);
}

std::optional<double> ZubBaseEntity::longitude() {
  std::optional<std::string> text = numberText("longitude");
  if (!text) return std::nullopt;
  return leadingDouble(*text);
}

std::optional<int> ZubBaseEntity::mapZoomLevel() {
  std::optional<std::string> text = numberText("map_zoom_level");
  if (!text) return std::nullopt;
  // Held at the limits of int before the cast: "3000000000" gives 2147483647.
  int64_t value = platform::NumberText::leadingInteger(*text);
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}
