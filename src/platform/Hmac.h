#pragma once

#include <string>
#include <string_view>

namespace platform {

// Keyed message authentication codes (RFC 2104). Keys and messages are bytes with a length, not
// NUL-terminated text: a key may hold NUL bytes and may be empty. Results are raw bytes (20 for
// SHA-1, 32 for SHA-256). Never log a key. Any thread.
//
//   std::string signature = Hex::encode(Hmac::sha256(signingKey, stringToSign));
class Hmac {
 public:
  static std::string sha1(std::string_view key, std::string_view message);
  static std::string sha256(std::string_view key, std::string_view message);
};

}  // namespace platform
