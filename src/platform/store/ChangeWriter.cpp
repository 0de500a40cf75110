/*
 * Carries out pending changes as SQL, at most one statement for each object, in the order given.
 * An object's flags choose the statement, and its row lives in the table named after its root
 * entity, which sub-entities therefore share. The first failure returns at once, with the earlier
 * statements already executed in the caller's transaction.
 */
#include "platform/store/ChangeWriter.h"

#include <sqlite3.h>

#include <string>
#include <utility>

#include "platform/store/ManagedObject.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/SqliteConnection.h"

namespace platform {
namespace {

// Table and column names cannot be bound as parameters, so they go into the SQL text; the quotes
// let a name that is also an SQL keyword work.
std::string quoted(const std::string& identifier) { return "\"" + identifier + "\""; }

// The columns and values that store property `p` of an object.
void appendColumns(const PropertyDescription* p, const StoreValue& value, int64_t order,
                   std::vector<std::pair<int, StoreValue>>* out) {
  if (p->isAttribute()) {
    out->emplace_back(p->column, value);
  } else if (p->isToOne()) {
    // A to-one reference takes two columns, the target's primary key and its entity name. An empty
    // one sets both to NULL, so no half of the old reference stays behind.
    if (const auto* id = std::get_if<ObjectID>(&value)) {
      out->emplace_back(p->column, int64_t{id->primaryKey()});
      out->emplace_back(p->entityColumn, id->entityName());
    } else {
      out->emplace_back(p->column, StoreValue());
      out->emplace_back(p->entityColumn, StoreValue());
    }
    // A negative orderColumn means that no order is stored. Emptying the reference clears its
    // order as well.
    if (p->orderColumn >= 0) {
      out->emplace_back(p->orderColumn,
                        std::holds_alternative<ObjectID>(value) ? StoreValue(order) : StoreValue());
    }
  }
}

}  // namespace

std::optional<Error> ChangeWriter::write(PersistentStore& store, SqliteConnection& connection,
                                         const std::vector<ManagedObject*>& objects) {
  Error error;
  for (ManagedObject* object : objects) {
    const EntityDescription* root = object->entity_->root();
    // Tested before inserted_, so an object with both flags gets a DELETE. If its row was never
    // written, that matches nothing and still ends in SQLITE_DONE.
    if (object->deleted_) {
      auto statement =
          connection.prepare("DELETE FROM " + quoted(root->name()) + " WHERE pk = ?", &error);
      if (!statement) return error;
      statement->bind(1, int64_t{object->id_.primaryKey()});
      if (statement->step() != SQLITE_DONE) return connection.lastError("Deleting a record");
      continue;
    }
    if (object->inserted_) {
      // Parameters: pk, entity, then one per column of the table; unset ones stay NULL.
      auto statement = connection.prepare(store.insertSQL(root), &error);
      if (!statement) return error;
      statement->bind(1, int64_t{object->id_.primaryKey()});
      statement->bind(2, object->entity_->name());
      for (const PropertyDescription* p : object->entity_->properties()) {
        const StoreValue& value = object->values_[p->index];
        if (p->isAttribute()) {
          // SQLite numbers parameters from 1, and the key and entity take the first two, so column
          // 0 binds at 3 and column 4 at 7.
          statement->bind(3 + p->column, value);
        } else if (const auto* target = p->isToOne() ? std::get_if<ObjectID>(&value) : nullptr) {
          statement->bind(3 + p->column, int64_t{target->primaryKey()});
          statement->bind(3 + p->entityColumn, target->entityName());
          if (p->orderColumn >= 0) {
            statement->bind(3 + p->orderColumn, int64_t{object->orders_[p->index]});
          }
        }
      }
      if (statement->step() != SQLITE_DONE) return connection.lastError("Inserting a record");
      continue;
    }
    std::vector<std::pair<int, StoreValue>> columns;
    for (const PropertyDescription* p : object->entity_->properties()) {
      // A to-many relationship has no column in this row, so a change to one adds nothing to the
      // statement.
      if (p->isToMany() || !object->changed_[p->index]) continue;
      appendColumns(p, object->values_[p->index], object->orders_[p->index], &columns);
    }
    // Without a stored change there is nothing to update, and an empty SET list would not be valid
    // SQL.
    if (!columns.empty()) {
      std::string sql = "UPDATE " + quoted(root->name()) + " SET ";
      for (size_t i = 0; i < columns.size(); ++i) {
        sql += (i ? ", " : "") + quoted(root->columns()[columns[i].first].name) + " = ?";
      }
      sql += " WHERE pk = ?";
      auto statement = connection.prepare(sql, &error);
      if (!statement) return error;
      // Binding follows the order of the SET list: with two columns the values take parameters 1
      // and 2, and the key takes 3.
      int index = 1;
      for (auto& [column, value] : columns) statement->bind(index++, value);
      statement->bind(index, int64_t{object->id_.primaryKey()});
      if (statement->step() != SQLITE_DONE) return connection.lastError("Updating a record");
    }
  }
  return std::nullopt;
}

}  // namespace platform
