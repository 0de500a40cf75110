#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Random (version 4, RFC 4122 variant) UUIDs from the OpenSSL random generator. Any thread.
//
//   std::string id = Uuid::randomString();   // "1B4E28BA-2FA1-41D2-883F-0016D3CCA427"
class Uuid {
 public:
  // A new random UUID; nothing when the random generator fails.
  static std::optional<Uuid> random();
  // The text of a new random UUID; the empty string when none could be made.
  static std::string randomString();

  explicit Uuid(const std::array<uint8_t, 16>& bytes) : bytes_(bytes) {}

  const std::array<uint8_t, 16>& bytes() const { return bytes_; }
  // Canonical text: 36 characters, upper-case hexadecimal digits in groups of 8-4-4-4-12 joined
  // by "-".
  std::string string() const;

 private:
  std::array<uint8_t, 16> bytes_;
};

}  // namespace platform
