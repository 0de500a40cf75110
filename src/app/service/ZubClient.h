#pragma once

#include <functional>
#include <string>

namespace platform {
class Keychain;
}

// The question client. Any thread for installIdentifier().
class ZubClient {
 public:
  static constexpr const char* kInstallIdentifierItem = "ZubInstallIdentifier";
  static constexpr const char* kInstallIdentifierAccount = "ZUB_IDENTIFIER";

  // The install identifier (an upper-case UUID string) kept in the keychain, made on first use;
  // its creation is counted as "CreateInstallIdentifier" from a global queue. Two threads asking
  // first at once get the same identifier. Never log it.
  static std::string installIdentifier();
  // The same over `keychain`; `created` runs (on the calling thread) when an identifier was made.
  static std::string installIdentifier(platform::Keychain& keychain,
                                       const std::function<void()>& created);
};
