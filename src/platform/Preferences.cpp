/*
 * Keeps a JSON object in memory and writes it back to one file on request or on destruction. The
 * constructor loads the file, getters and setters work on values_ under mutex_, and a change marks
 * the store dirty for synchronize to save. A load that fails and leaves the old file in place sets
 * writeBlocked_, which makes every later save return that error.
 */
#include "platform/Preferences.h"

#include <cmath>

#include "platform/AtomicFile.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"

namespace platform {

// The static local is initialised once even when several threads call at the same time. It is
// released at normal exit, which runs the destructor's save if no one else still holds the
// pointer.
std::shared_ptr<Preferences> Preferences::standard() {
  static std::shared_ptr<Preferences> shared = [] {
    std::filesystem::path directory = Paths::libraryDirectory() / "Preferences";
    Paths::ensureDirectory(directory);
    return std::make_shared<Preferences>(directory / "zub.json");
  }();
  return shared;
}

Preferences::Preferences(std::filesystem::path file) : file_(std::move(file)) { load(); }

Preferences::~Preferences() {
  if (auto error = synchronize()) {
    ZUB_LOG_ERROR("Preferences: unsaved changes lost: %s", error->toString().c_str());
  }
}

void Preferences::load() {
  Result<std::string> text = AtomicFile::read(file_);
  if (!text) {
    // A missing file is the normal first start: the store stays empty and may be written.
    if (text.error().code == AtomicFile::kNotFound) return;
    // Unreadable (permissions, I/O): keep it as it is and never write over it.
    ZUB_LOG_ERROR("Preferences: %s; not writing over it", text.error().description.c_str());
    writeBlocked_ = text.error();
    return;
  }
  Result<nlohmann::json> parsed = Json::parse(*text);
  if (parsed && parsed->is_object()) {
    values_ = std::move(parsed).value();
    return;
  }
  std::string why = parsed ? "top level is not an object" : parsed.error().description;
  Result<std::filesystem::path> moved = AtomicFile::moveAside(file_);
  if (moved) {
    ZUB_LOG_ERROR("Preferences: damaged file %s (%s) moved to %s; starting empty", file_.c_str(),
                  why.c_str(), moved->c_str());
  } else {
    ZUB_LOG_ERROR("Preferences: damaged file %s (%s) and %s; not writing over it", file_.c_str(),
                  why.c_str(), moved.error().description.c_str());
    writeBlocked_ = moved.error();
  }
}

std::optional<nlohmann::json> Preferences::objectForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const nlohmann::json* value = Json::member(values_, key);
  if (value == nullptr) return std::nullopt;
  // Copied while the lock is held, because the pointer refers into values_ and another thread's
  // setter could invalidate it.
  return *value;
}

std::optional<std::string> Preferences::stringForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return Json::string(values_, key);
}

bool Preferences::boolForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return Json::boolean(values_, key).value_or(false);
}

int64_t Preferences::integerForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const nlohmann::json* value = Json::member(values_, key);
  if (value == nullptr) return 0;
  if (value->is_string()) return NumberText::leadingInteger(value->get_ref<const std::string&>());
  return Json::integerValue(*value).value_or(0);
}

double Preferences::doubleForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return Json::number(values_, key).value_or(0.0);
}

std::optional<nlohmann::json> Preferences::dictionaryForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const nlohmann::json* value = Json::object(values_, key);
  if (value == nullptr) return std::nullopt;
  return *value;
}

void Preferences::setObject(nlohmann::json value, const std::string& key) {
  if (value.is_null()) {
    // Must run before the lock is taken: removeObjectForKey locks the same non-recursive mutex.
    removeObjectForKey(key);
    return;
  }
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
  dirty_ = true;
}

void Preferences::setBool(bool value, const std::string& key) { setObject(value, key); }
void Preferences::setInteger(int64_t value, const std::string& key) { setObject(value, key); }

void Preferences::setDouble(double value, const std::string& key) {
  if (!std::isfinite(value)) {
    ZUB_LOG_WARNING("Preferences: %s not stored: JSON has no form for %s", key.c_str(),
                    NumberText::format(value).c_str());
    return;
  }
  setObject(value, key);
}

void Preferences::removeObjectForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (values_.erase(key) > 0) dirty_ = true;
}

std::optional<Error> Preferences::synchronize() {
  // Held across both snapshot and write, so an older snapshot cannot land on disk after a newer
  // one.
  std::lock_guard writeLock(writeMutex_);
  std::string text;
  {
    std::lock_guard lock(mutex_);
    if (writeBlocked_) return writeBlocked_;
    if (!dirty_) return std::nullopt;
    text = Json::serialize(values_);
    // Cleared before the write, so a setter that runs during it marks the store dirty again and
    // its change is saved next time. Clearing it afterwards would lose that mark.
    dirty_ = false;
  }
  std::optional<Error> error = AtomicFile::write(file_, text, 0600);
  if (error) {
    std::lock_guard lock(mutex_);
    // A failed write leaves the changes pending, so the next synchronize tries again.
    dirty_ = true;
  }
  return error;
}

}  // namespace platform
