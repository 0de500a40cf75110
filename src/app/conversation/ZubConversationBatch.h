#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/conversation/ZubConversationModel.h"
#include "platform/Error.h"
#include "platform/store/ObjectID.h"
#include "ui/IndexPath.h"

namespace ui {
class TableView;
}

// The table operations of one store update, worked out from the conversation's sections before
// and after it. Old indices (deletes, reloads) come from the snapshot taken when the update
// began, new ones (inserts) from the model after it, so sections removed earlier in the same
// update and several new answers are counted right. No row operation names a section that the
// same batch inserts, deletes or reloads. Value type; main loop only.
//
//   auto before = model.snapshot();
//   ... change the model, note what changed ...
//   auto batch = ZubConversationBatch::between(before, model, changes);
//   batch.applyTo(*tableView);
class ZubConversationBatch {
 public:
  // What changed besides membership: answers whose contents changed (their sections are
  // reloaded) and whether the unsolicited items changed (their row is redrawn).
  struct Changes {
    std::set<platform::ObjectID> updatedAnswers;
    bool byTheWaysChanged = false;
  };

  static ZubConversationBatch between(const ZubConversationModel::Snapshot& before,
                                      const ZubConversationModel& after, const Changes& changes);

  bool empty() const;
  // Issues the operations in one begin/end pair; the table's error for an inconsistent batch.
  std::optional<platform::Error> applyTo(ui::TableView& table) const;
  // "-s3 +s4 ~s0 -r(2,3) +r(4,2) ~r(1,1)", for tests and logs.
  std::string description() const;

  std::set<size_t> deletedSections;
  std::set<size_t> insertedSections;
  std::set<size_t> reloadedSections;
  std::vector<ui::IndexPath> deletedRows;
  std::vector<ui::IndexPath> insertedRows;
  std::vector<ui::IndexPath> reloadedRows;
};
