#pragma once

#include <string>

namespace platform {

// One generic-password item of the Keychain: found by its identifier (the generic attribute),
// with an account name and secret data (any bytes). A plain value.
struct KeychainItem {
  std::string identifier;
  std::string account;
  std::string data;
};

}  // namespace platform
