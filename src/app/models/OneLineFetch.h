#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

// Fetches or counts the records of one entity in one call, on the caller's thread, against
// `context`. The predicate is optional (none: every record of the entity and its
// sub-entities); its value is always bound, never parsed from text:
//
//   fetchObjectsForEntityName(moc, "Answer",
//                             platform::Predicate::equalTo("requestID", requestID));
//   countObjectsForEntityName(moc, "Answer", std::nullopt);
//
// The fetch gives the records in no particular order. A store failure, a null context or an
// unknown entity or key comes back as an error; nothing throws.
platform::Result<std::vector<std::shared_ptr<platform::ManagedObject>>> fetchObjectsForEntityName(
    const std::shared_ptr<platform::ManagedObjectContext>& context, const std::string& entityName,
    const std::optional<platform::Predicate>& predicate);

platform::Result<size_t> countObjectsForEntityName(
    const std::shared_ptr<platform::ManagedObjectContext>& context, const std::string& entityName,
    const std::optional<platform::Predicate>& predicate);
