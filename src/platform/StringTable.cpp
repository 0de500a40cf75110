/*
 * Turns a JSON object into an immutable map of texts and answers lookups from it. load() hands a
 * read or parse failure to its caller, while shared() logs it and falls back to an empty table, so
 * localizedString() needs no error path.
 */
#include "platform/StringTable.h"

#include "platform/AtomicFile.h"
#include "platform/Json.h"
#include "platform/Locale.h"
#include "platform/Log.h"
#include "platform/Resources.h"

namespace platform {

Result<std::shared_ptr<const StringTable>> StringTable::load(const std::filesystem::path& file) {
  auto contents = AtomicFile::read(file);
  if (!contents) return contents.error();
  auto parsed = Json::parse(*contents);
  if (!parsed) return parsed.error();
  if (!parsed->is_object()) {
    return Error("platform.strings", 1, file.string() + " is not a table of texts");
  }
  std::map<std::string, std::string> texts;
  // One value that is not a string rejects the whole table; no partly filled table is returned.
  for (auto& [key, value] : parsed->items()) {
    if (!value.is_string()) {
      return Error("platform.strings", 1,
                   file.string() + ": the text of " + key + " is not a string");
    }
    texts[key] = value.get<std::string>();
  }
  return std::shared_ptr<const StringTable>(std::make_shared<StringTable>(std::move(texts)));
}

std::shared_ptr<const StringTable> StringTable::shared() {
  // Built once, even when threads race for the first call; a later change of locale does not
  // replace it.
  static const std::shared_ptr<const StringTable> table = [] {
    std::filesystem::path directory = Resources::path("strings");
    std::string language = Locale::current().languageCode();
    std::filesystem::path file = directory / (language + ".json");
    std::error_code error;
    // The error_code overload reports a failed check as false instead of throwing. Without
    // de.json, "de" reads en.json; a de.json that exists but is malformed gives the empty table,
    // not English.
    if (language.empty() || !std::filesystem::exists(file, error)) file = directory / "en.json";
    auto loaded = load(file);
    if (loaded) return *loaded;
    ZUB_LOG_ERROR("StringTable: %s", loaded.error().description.c_str());
    return std::shared_ptr<const StringTable>(std::make_shared<StringTable>());
  }();
  return table;
}

std::string StringTable::localizedString(const std::string& key) { return shared()->text(key); }

std::string StringTable::text(const std::string& key) const {
  auto it = texts_.find(key);
  return it == texts_.end() ? key : it->second;
}

}  // namespace platform
