/*
 * Computes SHA-1 and SHA-256 HMACs through one helper around OpenSSL's one-shot HMAC() call; the
 * public functions differ only in the digest they pass.
 */
#include "platform/Hmac.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace platform {
namespace {

std::string hmac(const EVP_MD* md, std::string_view key, std::string_view message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A zero-length key is valid; OpenSSL wants a non-null pointer for it.
  static const unsigned char kEmpty = 0;
  const void* keyData = key.empty() ? &kEmpty : static_cast<const void*>(key.data());
  static const unsigned char kNoMessage = 0;
  const unsigned char* messageData =
      message.empty() ? &kNoMessage : reinterpret_cast<const unsigned char*>(message.data());
  // HMAC() stores the raw code in out and its size in length, 20 or 32 bytes here. A failure gives
  // an empty string, which a caller can tell from a real code by its length.
  if (HMAC(md, keyData, static_cast<int>(key.size()), messageData, message.size(), out, &length) ==
      nullptr) {
    return {};
  }
  return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace

std::string Hmac::sha1(std::string_view key, std::string_view message) {
  return hmac(EVP_sha1(), key, message);
}

std::string Hmac::sha256(std::string_view key, std::string_view message) {
  return hmac(EVP_sha256(), key, message);
}

}  // namespace platform
