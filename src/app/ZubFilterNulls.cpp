/*
 * Walks a JSON value recursively and erases null object members as it goes.
 */
#include "app/ZubFilterNulls.h"

void ZubFilterNulls(nlohmann::json& object) {
  if (object.is_object()) {
    for (auto it = object.begin(); it != object.end();) {
      if (it->is_null()) {
        // erase() returns the next member's iterator; the old one is invalid.
        it = object.erase(it);
      } else {
        ZubFilterNulls(*it);
        ++it;
      }
    }
  } else if (object.is_array()) {
    for (nlohmann::json& element : object) ZubFilterNulls(element);
  }
}
