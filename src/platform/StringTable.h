#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/Error.h"

namespace platform {

// The localised texts of the user interface, looked up by key. A table is a JSON object of
// key -> text in the resources' "strings" directory, one file per language ("en.json"). A key
// the table lacks gives the key itself, so a missing text shows up plainly and a lookup never
// fails. Immutable once loaded; any thread.
//
//   label->setText(platform::StringTable::localizedString("QUERY_HINT"));
class StringTable {
 public:
  StringTable() = default;
  explicit StringTable(std::map<std::string, std::string> texts) : texts_(std::move(texts)) {}

  // Reads a table; an error for a missing file, bad JSON, or a value that is not a string.
  static Result<std::shared_ptr<const StringTable>> load(const std::filesystem::path& file);

  // The process's table: the current locale's language when its file exists, else English
  // (Resources "strings/<language>.json"). Loaded on first use; a table that cannot be read is
  // logged and leaves every lookup giving its key.
  static std::shared_ptr<const StringTable> shared();
  // shared()->text(key).
  static std::string localizedString(const std::string& key);

  // The text of `key`, or `key` when the table lacks it.
  std::string text(const std::string& key) const;
  bool contains(const std::string& key) const { return texts_.count(key) != 0; }
  size_t size() const { return texts_.size(); }

 private:
  std::map<std::string, std::string> texts_;
};

}  // namespace platform
