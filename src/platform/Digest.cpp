/*
 * Hashes a byte range in one call to OpenSSL, which writes straight into a string sized beforehand
 * to the digest's exact length, 20 or 32 bytes.
 */
#include "platform/Digest.h"

#include <openssl/sha.h>

namespace platform {

std::string Digest::sha1(std::string_view data) {
  std::string digest(kSha1Length, '\0');
  SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
       reinterpret_cast<unsigned char*>(digest.data()));
  return digest;
}

std::string Digest::sha256(std::string_view data) {
  std::string digest(kSha256Length, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
         reinterpret_cast<unsigned char*>(digest.data()));
  return digest;
}

}  // namespace platform
