#pragma once

#include <functional>
#include <string>

namespace platform {
class Keychain;
}

// The install identifier: an upper-case UUID string kept in the keychain, made on first use, that
// names this installation to the answer, speech and metrics services. Its creation is counted as
// "CreateInstallIdentifier" from a global queue. Two threads asking first at once get the same
// identifier. Never log it.
//
//   request->setDevice(KFDevice::create(ZubInstallIdentifier::current(), location));
//
// Any thread.
class ZubInstallIdentifier {
 public:
  static constexpr const char* kItem = "ZubInstallIdentifier";
  static constexpr const char* kAccount = "ZUB_IDENTIFIER";

  // The identifier of the shared keychain.
  static std::string current();
  // The same over `keychain`; `created` runs (on the calling thread) when an identifier was made.
  // An identifier that cannot be saved is kept for this call only.
  static std::string current(platform::Keychain& keychain, const std::function<void()>& created);
};
