/*
 * Picks the texts to be read aloud from the object lists of a store update. Inserted objects are
 * checked first, as one of them can silence the whole update; then each updated answer is looked
 * up in the context and filtered.
 */
#include "app/main/ZubSpokenAnswers.h"

#include "app/models/ZubAnswer.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ObjectID.h"
#include "ui/Accessibility.h"

namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
  // The length test comes first because the subtraction would wrap around for a text shorter than
  // the suffix.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The bare pointer does not own the list, so `info` must outlive its use; callers test for null.
const std::vector<platform::ObjectID>* objectIDs(const platform::UserInfo& info, const char* key) {
  return info.object<const std::vector<platform::ObjectID>>(key).get();
}

}  // namespace

std::vector<std::string> ZubSpokenAnswers::textsToSpeak(const platform::UserInfo& info,
                                                        platform::ManagedObjectContext& context) {
  std::vector<std::string> texts;
  if (const auto* inserted = objectIDs(info, "inserted")) {
    for (const platform::ObjectID& id : *inserted) {
      if (id.entityName() == "ByTheWay") return texts;
    }
  }
  const auto* updated = objectIDs(info, "updated");
  if (!updated) return texts;
  for (const platform::ObjectID& id : *updated) {
    if (id.entityName() != "Answer") continue;
    auto answer = std::dynamic_pointer_cast<ZubAnswer>(context.objectWithID(id));
    // The cast leaves null for an object that is missing or not a ZubAnswer, and it is skipped.
    if (!answer || answer->isUnavailable()) continue;
    std::string spoken = answer->spokenAnswer().value_or("");
    if (spoken.empty() || ui::Accessibility::isScreenReaderRunning()) continue;
    if (endsWith(answer->template_().value_or(""), kNoSpeechSuffix)) continue;
    texts.push_back(spoken);
  }
  return texts;
}
