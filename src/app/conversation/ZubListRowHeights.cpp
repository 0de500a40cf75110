/*
 * Keeps row heights per answer: the first request for an answer measures all its entities in
 * order, and later ones read the stored list until it is forgotten or cleared.
 */
#include "app/conversation/ZubListRowHeights.h"

#include "app/conversation/ZubListCell.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"

double ZubListRowHeights::heightOfRow(ZubAnswer& answer, size_t index) {
  auto [entry, added] = heights_.try_emplace(answer.objectID());
  // An answer without entities keeps its empty list too, so it is not measured again.
  if (added) {
    for (const auto& entity : answer.answerEntities()) {
      entry->second.push_back(ZubListCell::cellHeightForEntity(*entity));
    }
  }
  return index < entry->second.size() ? entry->second[index] : 0;
}

void ZubListRowHeights::forget(const platform::ObjectID& answer) { heights_.erase(answer); }

void ZubListRowHeights::clear() { heights_.clear(); }
