#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Error.h"

namespace platform {

// The per-user preferences store: string, bool, integer, double and dictionary values under
// string keys, kept in one JSON object file. Any thread.
//
// When values reach the disk: setters change memory only; synchronize() writes the whole store
// at once (temporary file + rename, so a crash leaves the previous file whole), and the store also
// writes its unsaved changes when it is destroyed, which for the shared instance happens at a
// clean exit. A caller that must survive a crash calls synchronize() after its change, as every
// caller that "flushes the preferences" does.
//
// A file that cannot be read as a JSON object is moved aside under a dated name and reported in
// the log; the store then starts empty. If it cannot even be moved, the store refuses to write
// over it (synchronize() returns the error) so that nothing is lost silently.
//
// Reads are lenient: a stored number read as a string gives its text ("15000"), a numeric
// string read as an integer gives its number.
//
//   auto defaults = Preferences::standard();
//   defaults->setObject("15000", "kZub_Timeout");
//   defaults->synchronize();
//   std::optional<std::string> timeout = defaults->stringForKey("kZub_Timeout");
class Preferences {
 public:
  // The process-wide store, in the library directory ("Preferences/zub.json"); made on first use.
  static std::shared_ptr<Preferences> standard();

  // A store over `file` (tests, tools); the file is read now when it exists.
  explicit Preferences(std::filesystem::path file);
  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  const std::filesystem::path& file() const { return file_; }

  // The stored value as it is; nothing when absent.
  std::optional<nlohmann::json> objectForKey(const std::string& key) const;
  // Text: a string as it is, a number as its text, a bool as "1"/"0"; nothing otherwise.
  std::optional<std::string> stringForKey(const std::string& key) const;
  // A bool; a number (non-zero is true); "true"/"yes"/"1" and the like. false when absent.
  bool boolForKey(const std::string& key) const;
  // A number (fraction dropped), a bool as 1/0, or the leading integer of a string. 0 when
  // absent or of another kind.
  int64_t integerForKey(const std::string& key) const;
  // A number, a bool as 1/0, or a string that holds a decimal number. 0 when absent.
  double doubleForKey(const std::string& key) const;
  // A stored JSON object; nothing when absent or of another kind.
  std::optional<nlohmann::json> dictionaryForKey(const std::string& key) const;

  // Setters take the value first, then the key. A null value removes the key; a double that is
  // not finite is refused (logged) and the previous value stays.
  void setObject(nlohmann::json value, const std::string& key);
  void setBool(bool value, const std::string& key);
  void setInteger(int64_t value, const std::string& key);
  void setDouble(double value, const std::string& key);
  void removeObjectForKey(const std::string& key);

  // Writes the store to its file when it has unsaved changes. Returns the error, or nothing.
  std::optional<Error> synchronize();

 private:
  void load();

  const std::filesystem::path file_;
  mutable std::mutex mutex_;  // guards values_, dirty_, writeBlocked_
  nlohmann::json values_ = nlohmann::json::object();
  bool dirty_ = false;
  std::optional<Error> writeBlocked_;
  std::mutex writeMutex_;  // orders whole writes; taken before mutex_
};

}  // namespace platform
