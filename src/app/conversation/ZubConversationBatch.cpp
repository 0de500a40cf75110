/*
 * Compares a snapshot of the conversation's sections with the model as it is now and turns the
 * difference into table operations. Sections are matched by object id; what has no match is
 * deleted or inserted whole, and matched sections are then compared row by row. The result is a
 * plain set of indices that can be applied to a table in one update or printed as text. Surviving
 * sections must keep their relative order, because no move is ever issued.
 */
#include "app/conversation/ZubConversationBatch.h"

#include <map>

#include "platform/Log.h"
#include "ui/TableView.h"

ZubConversationBatch ZubConversationBatch::between(const ZubConversationModel::Snapshot& before,
                                                   const ZubConversationModel& after,
                                                   const Changes& changes) {
  ZubConversationBatch batch;
  ZubConversationModel::Snapshot now = after.snapshot();
  std::map<platform::ObjectID, size_t> newIndex;
  for (size_t j = 0; j < now.sections.size(); ++j) newIndex.emplace(now.sections[j], j);

  std::vector<std::optional<size_t>> oldToNew(before.sections.size());
  // Marks the new sections that continue an old one; those left unmarked become insertions.
  std::vector<bool> matched(now.sections.size(), false);
  for (size_t i = 0; i < before.sections.size(); ++i) {
    auto it = newIndex.find(before.sections[i]);
    if (it == newIndex.end()) continue;
    oldToNew[i] = it->second;
    matched[it->second] = true;
  }
  // The section of the items alone becomes the first answer's section: reloaded in place.
  bool takeover = before.sections.size() == 1 && before.sections[0].empty() && !oldToNew[0] &&
                  !now.sections.empty() && !now.sections[0].empty();
  // Pairing old section 0 with new section 0 here keeps the two loops below from also deleting the
  // one and inserting the other.
  if (takeover) {
    oldToNew[0] = 0;
    matched[0] = true;
    batch.reloadedSections.insert(0);
  }
  for (size_t i = 0; i < before.sections.size(); ++i) {
    if (!oldToNew[i]) batch.deletedSections.insert(i);
  }
  for (size_t j = 0; j < now.sections.size(); ++j) {
    if (!matched[j]) batch.insertedSections.insert(j);
  }

  // For example, answer A (header, footer, items row) is followed by a new answer B, and the items
  // row moves to B. A keeps 2 content rows but is no longer last, so its footer (0,1) is reloaded
  // and its items row (0,2) deleted. B arrives as a whole section, items row included: "+s1
  // -r(0,2) ~r(0,1)".
  for (size_t i = 0; i < before.sections.size(); ++i) {
    if (!oldToNew[i] || batch.reloadedSections.count(i)) continue;
    size_t j = *oldToNew[i];
    bool oldItems = before.endsWithByTheWayRow(i);
    bool newItems = now.endsWithByTheWayRow(j);
    // The items row is left out of the count, so its coming or going alone does not reload the
    // whole section.
    size_t oldContent = before.rows[i] - (oldItems ? 1 : 0);
    size_t newContent = now.rows[j] - (newItems ? 1 : 0);
    // A section reload redraws all its rows, so the row operations below are skipped for it.
    if (changes.updatedAnswers.count(before.sections[i]) || oldContent != newContent) {
      batch.reloadedSections.insert(i);
      continue;
    }
    bool wasLast = i + 1 == before.sections.size();
    bool isLast = j + 1 == now.sections.size();
    // The footer is the last content row, at oldContent - 1; the test for more than 0 keeps that
    // unsigned subtraction from wrapping.
    if (!before.sections[i].empty() && wasLast != isLast && oldContent > 0) {
      // The newest answer's footer differs from the others'.
      batch.reloadedRows.push_back({i, oldContent - 1});
    }
    if (oldItems && !newItems) {
      // The items row follows the content, so its index equals the content count: the old section
      // and count for a delete or reload, the new ones for an insert.
      batch.deletedRows.push_back({i, oldContent});
    } else if (!oldItems && newItems) {
      batch.insertedRows.push_back({j, newContent});
    } else if (oldItems && newItems && changes.byTheWaysChanged) {
      batch.reloadedRows.push_back({i, oldContent});
    }
  }
  return batch;
}

bool ZubConversationBatch::empty() const {
  return deletedSections.empty() && insertedSections.empty() && reloadedSections.empty() &&
         deletedRows.empty() && insertedRows.empty() && reloadedRows.empty();
}

std::optional<platform::Error> ZubConversationBatch::applyTo(ui::TableView& table) const {
  using Animation = ui::TableViewRowAnimation;
  // Old and new indices are mixed across these calls, so they hold together only inside a single
  // begin/end pair.
  table.beginUpdates();
  if (!deletedSections.empty()) table.deleteSections(deletedSections, Animation::Top);
  if (!insertedSections.empty()) table.insertSections(insertedSections, Animation::Bottom);
  if (!reloadedSections.empty()) table.reloadSections(reloadedSections, Animation::None);
  if (!deletedRows.empty()) table.deleteRowsAtIndexPaths(deletedRows, Animation::Top);
  if (!reloadedRows.empty()) table.reloadRowsAtIndexPaths(reloadedRows, Animation::Fade);
  if (!insertedRows.empty()) table.insertRowsAtIndexPaths(insertedRows, Animation::Top);
  return table.endUpdates();
}

std::string ZubConversationBatch::description() const {
  std::string text;
  auto add = [&](const std::string& part) {
    if (!text.empty()) text += ' ';
    text += part;
  };
  for (size_t s : deletedSections) add("-s" + std::to_string(s));
  for (size_t s : insertedSections) add("+s" + std::to_string(s));
  for (size_t s : reloadedSections) add("~s" + std::to_string(s));
  auto row = [](char sign, ui::IndexPath p) {
    return std::string(1, sign) + "r(" + std::to_string(p.section) + "," + std::to_string(p.row) +
           ")";
  };
  for (ui::IndexPath p : deletedRows) add(row('-', p));
  for (ui::IndexPath p : insertedRows) add(row('+', p));
  for (ui::IndexPath p : reloadedRows) add(row('~', p));
  return text;
}
