/*
 * Fills 16 bytes from the OpenSSL generator, stamps the version and variant bits over them and
 * formats them as text; when the generator fails, no UUID is made.
 */
#include "platform/Uuid.h"

#include <openssl/rand.h>

#include "platform/Log.h"

namespace platform {

std::optional<Uuid> Uuid::random() {
  std::array<uint8_t, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    ZUB_LOG_ERROR("Uuid: the random generator failed");
    return std::nullopt;
  }
  // Only the high four bits change: 0xAB becomes 0x4B, so the third group of the text starts with
  // 4.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return Uuid(bytes);
}

std::string Uuid::randomString() {
  std::optional<Uuid> uuid = random();
  return uuid ? uuid->string() : std::string();
}

std::string Uuid::string() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    // High half first: 0x1B gives "1", then "B".
    text.push_back(kDigits[bytes_[i] >> 4]);
    text.push_back(kDigits[bytes_[i] & 0x0f]);
  }
  return text;
}

}  // namespace platform
