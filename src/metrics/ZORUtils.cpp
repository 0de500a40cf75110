/*
 * Joins text, makes random digits and reads the clock. The functions keep no state between calls.
 * Random bytes come from OpenSSL, with the standard random device as a fallback.
 */
#include "metrics/ZORUtils.h"

#include <openssl/rand.h>

#include <random>

#include "platform/Clock.h"

std::string ZORUtils::csvDescription(const std::map<std::string, std::string>& dictionary) {
  std::string text;
  for (const auto& [key, value] : dictionary) {
    text += key;
    text += ':';
    text += value;
    text += ',';
  }
  // Each pair ends in a comma, so "a:1,b:2," loses its last one; pop_back() on an empty string
  // would be undefined.
  if (!text.empty()) text.pop_back();
  return text;
}

std::string ZORUtils::csvDescription(const std::vector<std::string>& array) {
  std::string text;
  for (size_t i = 0; i < array.size(); ++i) {
    // Testing the index, not the text, keeps the comma after an empty first element: "" and "x"
    // give ",x".
    if (i > 0) text += ',';
    text += array[i];
  }
  return text;
}

std::string ZORUtils::randomNumericalStringWithLength(int64_t length) {
  std::string digits;
  if (length <= 0) return digits;
  digits.reserve(static_cast<size_t>(length));
  unsigned char bytes[64];
  // Each round draws 64 bytes, so 100 digits need at least two.
  while (static_cast<int64_t>(digits.size()) < length) {
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
      // No entropy from OpenSSL: fall back to the system's random device.
      std::random_device device;
      for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
    }
    for (unsigned char byte : bytes) {
      // 250 is the largest multiple of ten that fits a byte's range; keeping 250 to 255 would
      // favour the digits 0 to 5.
      if (byte >= 250) continue;  // keeps every digit equally likely
      digits += static_cast<char>('0' + byte % 10);
      if (static_cast<int64_t>(digits.size()) == length) break;
    }
  }
  return digits;
}

int64_t ZORUtils::currentTimeMillis() { return platform::nowMillis(); }
