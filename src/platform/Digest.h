#pragma once

#include <string>
#include <string_view>

namespace platform {

// Message digests over bytes (a std::string_view may hold any bytes, NULs included). Results are
// raw digest bytes; pass them to Hex::encode for text. Any thread.
//
//   std::string hash = Hex::encode(Digest::sha256(payload));   // 64 lower-case hex digits
class Digest {
 public:
  static constexpr size_t kSha1Length = 20;
  static constexpr size_t kSha256Length = 32;

  static std::string sha1(std::string_view data);
  static std::string sha256(std::string_view data);
};

}  // namespace platform
