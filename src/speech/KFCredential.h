#pragma once

#include <memory>
#include <optional>
#include <string>

// An access id and its secret key for signing speech requests. The key is bytes with a length
// (it may hold any byte); never log it. Immutable; any thread.
class KFCredential {
 public:
  // nullptr when either part is absent or empty.
  static std::shared_ptr<const KFCredential> create(const std::optional<std::string>& accessId,
                                                    const std::optional<std::string>& accessKey) {
    if (!accessId || accessId->empty() || !accessKey || accessKey->empty()) return nullptr;
    return std::shared_ptr<const KFCredential>(new KFCredential(*accessId, *accessKey));
  }

  const std::string& accessId() const { return accessId_; }
  const std::string& accessKey() const { return accessKey_; }

 private:
  KFCredential(std::string accessId, std::string accessKey)
      : accessId_(std::move(accessId)), accessKey_(std::move(accessKey)) {}

  std::string accessId_;
  std::string accessKey_;
};
