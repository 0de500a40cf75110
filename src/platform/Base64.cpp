/*
 * Turns bytes into Base64 text and back, four characters for three bytes. Encoding packs each
 * group into 24 bits and cuts it into six-bit indexes of the alphabet. Both decoders look
 * characters up in a reverse table built at compile time and share appendGroup(); the strict one
 * checks group by group, the lenient one gathers values across skipped characters.
 */
#include "platform/Base64.h"

#include <array>

namespace platform {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeTable() {
  std::array<int8_t, 256> table{};
  // -1 marks a character outside the alphabet; zero can't, since it is the value of 'A'.
  for (auto& entry : table) entry = -1;
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr std::array<int8_t, 256> kTable = makeTable();

// The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
int valueOf(char c) { return kTable[static_cast<unsigned char>(c)]; }

Error invalid(const char* why) { return Error(Base64::kErrorDomain, Base64::kInvalid, why); }

// Appends the bytes of a group of `count` (2 to 4) six-bit values.
void appendGroup(std::string& out, const int* values, int count) {
  // Missing values count as zero, so the bytes sit in the same places whatever the count: 25, 38,
  // 60 ("Zm8=") give 0x66 and 0x6f, "fo".
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits = (bits << 6) | static_cast<uint32_t>(i < count ? values[i] : 0);
  out.push_back(static_cast<char>((bits >> 16) & 0xff));
  if (count > 2) out.push_back(static_cast<char>((bits >> 8) & 0xff));
  if (count > 3) out.push_back(static_cast<char>(bits & 0xff));
}

}  // namespace

std::string Base64::encode(std::string_view bytes) {
  std::string text;
  // Rounds up to whole groups: 5 bytes need (5 + 2) / 3 * 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto byteAt = [&](size_t index) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[index]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t bits = (byteAt(i) << 16) | (byteAt(i + 1) << 8) | byteAt(i + 2);
    text.push_back(kAlphabet[(bits >> 18) & 63]);
    text.push_back(kAlphabet[(bits >> 12) & 63]);
    text.push_back(kAlphabet[(bits >> 6) & 63]);
    text.push_back(kAlphabet[bits & 63]);
  }
  size_t left = bytes.size() - i;
  if (left > 0) {
    uint32_t bits = byteAt(i) << 16;
    if (left == 2) bits |= byteAt(i + 1) << 8;
    text.push_back(kAlphabet[(bits >> 18) & 63]);
    text.push_back(kAlphabet[(bits >> 12) & 63]);
    text.push_back(left == 2 ? kAlphabet[(bits >> 6) & 63] : '=');
    text.push_back('=');
  }
  return text;
}

Result<std::string> Base64::decode(std::string_view text) {
  if (text.size() % 4 != 0) return invalid("Base64 text length is not a multiple of 4");
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int values[4];
    int count = 4;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + static_cast<size_t>(k)];
      // An '=' elsewhere falls through to valueOf(), which gives -1, and is refused as outside the
      // alphabet.
      if (c == '=' && last && k >= 2) {
        // Padding: "xx==" or "xxx=", nothing after it.
        if (k == 2 && text[i + 3] != '=') return invalid("Base64 padding in the wrong place");
        count = k;
        break;
      }
      values[k] = valueOf(c);
      if (values[k] < 0) return invalid("character outside the Base64 alphabet");
    }
    // The bits that the padding leaves unused must be zero.
    if (count == 2 && (values[1] & 0x0f) != 0) return invalid("Base64 text is not canonical");
    // Three characters hold 18 bits for two bytes, leaving two spare: "Zm9=" ends in 61, and 61 &
    // 3 is 1, so it is refused.
    if (count == 3 && (values[2] & 0x03) != 0) return invalid("Base64 text is not canonical");
    appendGroup(bytes, values, count);
  }
  return bytes;
}

Result<std::string> Base64::decodeLenient(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  int values[4];
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    int value = valueOf(c);
    if (value < 0) continue;
    values[count++] = value;
    if (count == 4) {
      appendGroup(bytes, values, 4);
      count = 0;
    }
  }
  if (count == 1) return invalid("Base64 text ends with a single character of a group");
  if (count > 1) appendGroup(bytes, values, count);
  return bytes;
}

}  // namespace platform
