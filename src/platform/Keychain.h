#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/KeychainItem.h"

namespace platform {

// Generic-password items kept in one file that only the user can read (mode 0600), in the
// application-support directory. Every change is written at once, atomically, and the file keeps
// mode 0600 throughout (the temporary file is made private before any byte is written). Every
// read goes to the file, so two stores over one file agree. Item data is never logged. Any
// thread.
//
// A file that cannot be read as the item list is moved aside under a dated name and reported in
// the log, then the store starts empty; if it cannot be moved, changes fail with an error
// instead of replacing it.
//
//   auto keychain = Keychain::shared();
//   std::optional<KeychainItem> item = keychain->find("ZubInstallIdentifier");
//   if (auto error = keychain->setData("ZubInstallIdentifier", id)) ...;
class Keychain {
 public:
  static constexpr const char* kErrorDomain = "platform.keychain";
  enum Code : long { kDamaged = 1 };

  // The process-wide store: "keychain.json" in the application-support directory.
  static std::shared_ptr<Keychain> shared();

  explicit Keychain(std::filesystem::path file);
  Keychain(const Keychain&) = delete;
  Keychain& operator=(const Keychain&) = delete;

  const std::filesystem::path& file() const { return file_; }

  // The item with `identifier`; nothing when there is none or the file cannot be read (logged).
  std::optional<KeychainItem> find(const std::string& identifier) const;

  // Set one attribute of the item with `identifier`, creating the item (with empty attributes)
  // when it is missing, and write the file. Return the error, or nothing on success.
  std::optional<Error> setAccount(const std::string& identifier, const std::string& account);
  std::optional<Error> setData(const std::string& identifier, const std::string& data);
  // Removes the item; no error when there was none.
  std::optional<Error> remove(const std::string& identifier);

 private:
  Result<std::vector<KeychainItem>> load() const;
  std::optional<Error> store(const std::vector<KeychainItem>& items);
  // Applies `change` to the item (made when missing) and writes the file.
  std::optional<Error> update(const std::string& identifier,
                              const std::function<void(KeychainItem&)>& change);

  const std::filesystem::path file_;
  mutable std::mutex mutex_;
};

}  // namespace platform
