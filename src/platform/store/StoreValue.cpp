/*
 * Orders two stored values in two steps: rank() compares their kinds, and only values of equal
 * rank are compared by content, giving -1, 0 or 1.
 */
#include "platform/store/StoreValue.h"

namespace platform {
namespace {

int rank(const StoreValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return 0;
  if (std::holds_alternative<std::string>(value)) return 2;
  return 1;
}

double number(const StoreValue& value) {
  if (const auto* d = std::get_if<double>(&value)) return *d;
  if (const auto* i = std::get_if<int64_t>(&value)) return static_cast<double>(*i);
  // An id takes part as its primary key, so it shares rank 1 with integers and dates.
  if (const auto* id = std::get_if<ObjectID>(&value)) return static_cast<double>(id->primaryKey());
  return 0;
}

}  // namespace

int compareStoreValues(const StoreValue& a, const StoreValue& b) {
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 0) return 0;
  if (ra == 2) {
    int c = std::get<std::string>(a).compare(std::get<std::string>(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  const auto* ia = std::get_if<int64_t>(&a);
  const auto* ib = std::get_if<int64_t>(&b);
  // Two integers skip the double conversion, which would make 9007199254740993 equal to
  // 9007199254740992.
  if (ia && ib) return *ia < *ib ? -1 : (*ia > *ib ? 1 : 0);
  double da = number(a), db = number(b);
  return da < db ? -1 : (da > db ? 1 : 0);
}

}  // namespace platform
