// Fuzzes Base64 encoding and both decoders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/Base64.h"
#include "platform/Hex.h"

using platform::Base64;
using platform::Hex;
using platform::Result;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  // Any bytes survive a round trip through both decoders.
  std::string text = Base64::encode(input);
  Result<std::string> strict = Base64::decode(text);
  check(strict.ok() && *strict == input);
  Result<std::string> lenient = Base64::decodeLenient(text);
  check(lenient.ok() && *lenient == input);

  // Strict decoding accepts only canonical text: encoding what it decoded gives the input back.
  Result<std::string> decoded = Base64::decode(input);
  if (decoded.ok()) {
    check(Base64::encode(*decoded) == input);
    Result<std::string> alsoLenient = Base64::decodeLenient(input);
    check(alsoLenient.ok() && *alsoLenient == *decoded);
  }
  Result<std::string> forgiving = Base64::decodeLenient(input);
  if (forgiving.ok()) check(forgiving->size() <= input.size());

  std::string hex = Hex::encode(input);
  check(Hex::decode(hex) == std::string(input));
  (void)Hex::decode(input);
  return 0;
}
