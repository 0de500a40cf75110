/*
 * Fills one property record from a value object of a reply and keeps it only when it has a value
 * or an obid; an empty string counts as having one.
 */
#include "app/models/ZubProperty.h"

#include "app/models/ZubReplyValues.h"

void ZubProperty::populateFromAnswerDictionary(const nlohmann::json& property,
                                               const std::string& key) {
  setKey(key);
  std::optional<std::string> value = ZubReplyValues::string(property, "value");
  std::optional<std::string> obid = ZubReplyValues::string(property, "obid");
  if (value || obid) {
    setObid(std::move(obid));
    setValue(std::move(value));
    setSource(ZubReplyValues::string(property, "source"));
    setSourceURL(ZubReplyValues::string(property, "sourceUrl"));
    return;
  }
  // The caller has already inserted the record, so it is removed here.
  if (auto context = managedObjectContext()) context->deleteObject(shared_from_this());
}
