/*
 * Keeps a list of identified items in one JSON file, and holds no copy of them between calls. A
 * lookup loads and decodes the whole list; a change loads it, edits the copy in memory and writes
 * the whole list back. Loading and storing take no lock themselves, so the methods that call them
 * hold the mutex for the full sequence. Item data is stored as Base64 because it may be any bytes,
 * while a JSON string must be valid UTF-8.
 */
#include "platform/Keychain.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.h"
#include "platform/Base64.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace platform {
namespace {

// File format: {"version": 1, "items": [{"identifier", "account", "data" (Base64)}]}.
constexpr int kVersion = 1;

// All or nothing: one entry without an identifier or data, or with bad Base64, rejects the whole
// list. Skipping that entry instead would erase it for good at the next store. A missing account
// is tolerated and reads as empty.
std::optional<std::vector<KeychainItem>> decodeItems(const nlohmann::json& document) {
  const nlohmann::json* items = Json::array(document, "items");
  if (items == nullptr) return std::nullopt;
  std::vector<KeychainItem> result;
  for (const nlohmann::json& entry : *items) {
    std::optional<std::string> identifier = Json::string(entry, "identifier");
    std::optional<std::string> data = Json::string(entry, "data");
    if (!identifier || !data) return std::nullopt;
    Result<std::string> bytes = Base64::decode(*data);
    if (!bytes) return std::nullopt;
    result.push_back({*identifier, Json::string(entry, "account").value_or(""), *bytes});
  }
  return result;
}

}  // namespace

std::shared_ptr<Keychain> Keychain::shared() {
  static std::shared_ptr<Keychain> shared =
      std::make_shared<Keychain>(Paths::applicationSupportDirectory() / "keychain.json");
  return shared;
}

Keychain::Keychain(std::filesystem::path file) : file_(std::move(file)) {}

Result<std::vector<KeychainItem>> Keychain::load() const {
  Result<std::string> text = AtomicFile::read(file_);
  if (!text) {
    // A file that does not exist yet is an empty keychain. Any other read error is returned, so
    // that a change stops before it overwrites contents it could not read.
    if (text.error().code == AtomicFile::kNotFound) return std::vector<KeychainItem>();
    return text.error();
  }
  Result<nlohmann::json> document = Json::parse(*text);
  // Stays unset both for text that is not JSON and for JSON of the wrong shape, so both cases
  // reach the move aside below.
  std::optional<std::vector<KeychainItem>> items;
  if (document) items = decodeItems(*document);
  if (items) return std::move(*items);

  Result<std::filesystem::path> moved = AtomicFile::moveAside(file_);
  if (!moved) {
    ZUB_LOG_ERROR("Keychain: damaged file %s cannot be moved aside: %s", file_.c_str(),
                  moved.error().description.c_str());
    return Error(kErrorDomain, kDamaged, "damaged keychain file " + file_.string());
  }
  ZUB_LOG_ERROR("Keychain: damaged file %s moved to %s; starting empty", file_.c_str(),
                moved->c_str());
  return std::vector<KeychainItem>();
}

std::optional<Error> Keychain::store(const std::vector<KeychainItem>& items) {
  nlohmann::json list = nlohmann::json::array();
  for (const KeychainItem& item : items) {
    list.push_back({{"identifier", item.identifier},
                    {"account", item.account},
                    {"data", Base64::encode(item.data)}});
  }
  nlohmann::json document = {{"version", kVersion}, {"items", std::move(list)}};
  Paths::ensureDirectory(file_.parent_path());
  return AtomicFile::write(file_, Json::serialize(document), 0600);
}

std::optional<KeychainItem> Keychain::find(const std::string& identifier) const {
  std::lock_guard lock(mutex_);
  Result<std::vector<KeychainItem>> items = load();
  if (!items) {
    ZUB_LOG_ERROR("Keychain: %s", items.error().description.c_str());
    return std::nullopt;
  }
  for (const KeychainItem& item : *items) {
    if (item.identifier == identifier) return item;
  }
  return std::nullopt;
}

std::optional<Error> Keychain::update(const std::string& identifier,
                                      const std::function<void(KeychainItem&)>& change) {
  // Held from load to store: otherwise two threads changing different items could start from the
  // same list, and the later write would undo the earlier one. The mutex is not recursive, so
  // `change` must not call back into this keychain.
  std::lock_guard lock(mutex_);
  Result<std::vector<KeychainItem>> loaded = load();
  if (!loaded) return loaded.error();
  std::vector<KeychainItem> items = std::move(loaded).value();
  auto it = std::find_if(items.begin(), items.end(),
                         [&](const KeychainItem& item) { return item.identifier == identifier; });
  if (it == items.end()) {
    items.push_back({identifier, "", ""});
    // push_back may have moved the elements, so the iterator is taken afresh.
    it = items.end() - 1;
  }
  change(*it);
  return store(items);
}

std::optional<Error> Keychain::setAccount(const std::string& identifier,
                                          const std::string& account) {
  return update(identifier, [&](KeychainItem& item) { item.account = account; });
}

std::optional<Error> Keychain::setData(const std::string& identifier, const std::string& data) {
  return update(identifier, [&](KeychainItem& item) { item.data = data; });
}

std::optional<Error> Keychain::remove(const std::string& identifier) {
  std::lock_guard lock(mutex_);
  Result<std::vector<KeychainItem>> loaded = load();
  if (!loaded) return loaded.error();
  std::vector<KeychainItem> items = std::move(loaded).value();
  auto end = std::remove_if(items.begin(), items.end(), [&](const KeychainItem& item) {
    return item.identifier == identifier;
  });
  // Without a match the file is not rewritten. With duplicates every match goes, whereas find and
  // update touch just the first.
  if (end == items.end()) return std::nullopt;
  items.erase(end, items.end());
  return store(items);
}

}  // namespace platform
