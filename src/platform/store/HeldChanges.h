#pragma once

#include <memory>

#include "platform/store/SaveChanges.h"

namespace platform {

class ManagedObject;
class ManagedObjectContext;

// Another context's unsaved changes as a context holds them to show them
// (ManagedObjectContext::holdChanges): the records take the changed values and count as the
// context's unsaved changes for fetches and relationships, marked held, so that the context's
// own saves leave them out; merging the other context's later save of a record releases it.
// The thread of the holding context.
class HeldChanges {
 public:
  // Holds `changes` in `context`; the changes as the context sees them.
  static std::shared_ptr<const SaveChanges> hold(ManagedObjectContext& context,
                                                 const SaveChanges& changes);
  // `object` is in the store now with the values of `record`: it is an ordinary, unchanged
  // object again.
  static void release(ManagedObjectContext& context, ManagedObject& object,
                      const SaveChanges::Record& record);

 private:
  static void apply(ManagedObject& object, const SaveChanges::Record& record);
};

}  // namespace platform
