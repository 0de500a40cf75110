/*
 * Wraps a context's fetch and count calls in two free functions. Both build the same kind of
 * request from an entity name and an optional predicate, and both check the context before using
 * it.
 */
#include "app/models/OneLineFetch.h"

#include "platform/store/StoreError.h"

namespace {

// Built with the store's own error domain and its InvalidRequest code, so callers can handle a
// null context in the same way as an error that the store itself reports.
platform::Error noContext() {
  return platform::Error(platform::kStoreErrorDomain,
                         static_cast<long>(platform::StoreErrorCode::InvalidRequest),
                         "No context to fetch from");
}

platform::FetchRequest request(const std::string& entityName,
                               const std::optional<platform::Predicate>& predicate) {
  platform::FetchRequest fetch(entityName);
  fetch.predicate = predicate;
  return fetch;
}

}  // namespace

platform::Result<std::vector<std::shared_ptr<platform::ManagedObject>>> fetchObjectsForEntityName(
    const std::shared_ptr<platform::ManagedObjectContext>& context, const std::string& entityName,
    const std::optional<platform::Predicate>& predicate) {
  if (!context) return noContext();
  return context->executeFetchRequest(request(entityName, predicate));
}

platform::Result<size_t> countObjectsForEntityName(
    const std::shared_ptr<platform::ManagedObjectContext>& context, const std::string& entityName,
    const std::optional<platform::Predicate>& predicate) {
  if (!context) return noContext();
  return context->countForFetchRequest(request(entityName, predicate));
}
