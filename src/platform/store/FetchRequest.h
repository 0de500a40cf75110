#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/StoreValue.h"

namespace platform {

// A condition on one property of a record. Values are always bound as SQL parameters.
//   Predicate::equalTo("requestID", std::string("abc"))   requestID == "abc"
//   Predicate::isNull("sent")                              sent == NULL
//   Predicate::isNull("answer")                            a to-one relationship that is empty
struct Predicate {
  enum class Operator { EqualTo, IsNull };

  Operator op = Operator::IsNull;
  std::string key;
  StoreValue value;

  // An empty value makes an IsNull condition; an ObjectID compares a to-one relationship.
  static Predicate equalTo(std::string key, StoreValue value) {
    if (platform::isNull(value)) return isNull(std::move(key));
    return Predicate{Operator::EqualTo, std::move(key), std::move(value)};
  }
  static Predicate isNull(std::string key) {
    return Predicate{Operator::IsNull, std::move(key), {}};
  }
};

// Order of results by one attribute; records without a value come first when ascending.
struct SortDescriptor {
  std::string key;
  bool ascending = true;
};

// What to fetch: records of an entity (and, by default, of its sub-entities) that satisfy the
// predicate, in the order of the sort descriptors (then by primary key), at most fetchLimit of
// them (0: no limit). Unsaved changes of the fetching context count.
//
// relationshipKeyPathsForPrefetching names relationships to read along with the results, as
// paths from the fetched entity ("answerEntities.title" reads each result's answerEntities and
// each of their titles): one query per relationship for all results, instead of one per object
// when it is used. The results and what they reach are the same either way, only cheaper to read
// while the results are held. A path that is not a chain of relationships fails the fetch.
struct FetchRequest {
  std::string entityName;
  std::optional<Predicate> predicate;
  std::vector<SortDescriptor> sortDescriptors;
  size_t fetchLimit = 0;
  bool includesSubentities = true;
  std::vector<std::string> relationshipKeyPathsForPrefetching;

  explicit FetchRequest(std::string entity = {}) : entityName(std::move(entity)) {}
};

}  // namespace platform
