#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/store/ObjectID.h"

namespace platform {

// One property value of a stored record, as the store keeps it:
//   empty         no value (SQL NULL)
//   std::string   string attributes
//   double        date attributes, in seconds since 1970
//   int64_t       boolean (0 or 1) and integer attributes
//   ObjectID      the target of a to-one relationship
using StoreValue = std::variant<std::monostate, std::string, double, int64_t, ObjectID>;

inline bool isNull(const StoreValue& value) {
  return std::holds_alternative<std::monostate>(value);
}

// Orders values as the store's SQL does: no value first, then numbers (integers and dates
// compared by value), then strings (byte order). Ids compare by primary key.
int compareStoreValues(const StoreValue& a, const StoreValue& b);

}  // namespace platform
