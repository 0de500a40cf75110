/*
 * Checks Base64 encoding and its two decoders, the strict one and the lenient one, with tables of
 * text and expected bytes. Valid text must give the same bytes from both decoders. They part on
 * malformed text: the strict decoder refuses it, while the lenient one drops foreign characters
 * and fails only when the rest cannot form whole bytes.
 */
#include "platform/Base64.h"

#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Both members are NUL-terminated, so no entry can hold a zero byte; the round-trip test covers
// that.
struct Vector {
  const char* bytes;
  const char* text;
};

// RFC 4648 section 10.
const Vector kVectors[] = {{"", ""},
                           {"f", "Zg=="},
                           {"fo", "Zm8="},
                           {"foo", "Zm9v"},
                           {"foob", "Zm9vYg=="},
                           {"fooba", "Zm9vYmE="},
                           {"foobar", "Zm9vYmFy"}};

TEST(Base64Test, RfcVectorsEncodeAndDecodeBothWays) {
  for (const Vector& v : kVectors) {
    EXPECT_EQ(Base64::encode(v.bytes), v.text);
    Result<std::string> strict = Base64::decode(v.text);
    ASSERT_TRUE(strict.ok()) << v.text;
    EXPECT_EQ(*strict, v.bytes);
    Result<std::string> lenient = Base64::decodeLenient(v.text);
    ASSERT_TRUE(lenient.ok()) << v.text;
    EXPECT_EQ(*lenient, v.bytes);
  }
}

TEST(Base64Test, EveryByteValueRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // 37 is one more than a multiple of 3, so the lengths 0, 37, 74 up to 222 leave remainders 0, 1
  // and 2 in turn and meet each form of padding.
  for (size_t length = 0; length <= all.size(); length += 37) {
    std::string bytes = all.substr(0, length);
    std::string text = Base64::encode(bytes);
    // The longest text here has 296 characters, so this also shows that long output is not split
    // into lines.
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    Result<std::string> back = Base64::decode(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, bytes);
  }
  // The 16 bits split into 62, 63 and, filled up with two zero bits, 60, which are "+", "/" and
  // "8": the two symbols that differ in the URL-safe alphabet.
  EXPECT_EQ(Base64::encode(std::string("\xfb\xff", 2)), "+/8=");
}

TEST(Base64Test, StrictDecodingRejectsBadInput) {
  const char* bad[] = {
      "Zg",        // no padding
      "Zg=",       // short padding
      "Z===",      // padding after one character
      "Zm9v\n",    // line break
      "Zm 9v",     // space
      "Zm9v!A==",  // character outside the alphabet
      "Zm-_",      // URL-safe alphabet
      "Zg==Zg==",  // padding in the middle
      "Zm=v",      // padding before data
      "Zh==",      // non-zero bits after the last byte
      "Zm9=",      // ditto for two bytes
      "=",        "====",
  };
  for (const char* text : bad) {
    Result<std::string> result = Base64::decode(text);
    EXPECT_FALSE(result.ok()) << text;
    // EXPECT_FALSE does not end the test, so error() is asked for only when there is one.
    if (!result.ok()) {
      EXPECT_EQ(result.error().domain, Base64::kErrorDomain);
    }
  }
}

TEST(Base64Test, LenientDecodingSkipsCharactersOutsideTheAlphabet) {
  struct Case {
    const char* text;
    const char* bytes;
  };
  // "-" and "_" are dropped like any foreign character, not read as "+" and "/": "Zm9v-_Ym*Fy"
  // shrinks to "Zm9vYmFy".
  const Case cases[] = {
      {"Zm9v\r\nYmFy", "foobar"},
      {" Z m 9 v ", "foo"},
      {"Zm9vYg", "foob"},            // unpadded final group
      {"Zm9vYg==trailing", "foob"},  // "=" ends the text
      {"Zm9v-_Ym*Fy", "foobar"},
      {"", ""},
      {"\n\n", ""},
  };
  for (const Case& c : cases) {
    Result<std::string> result = Base64::decodeLenient(c.text);
    ASSERT_TRUE(result.ok()) << c.text;
    EXPECT_EQ(*result, c.bytes) << c.text;
  }
}

TEST(Base64Test, LenientDecodingRejectsASingleCharacterGroup) {
  // One left-over character carries 6 bits, too few for a byte. Skipped characters do not count:
  // "Zm9v\nY\n" has five that do, a full group and a lone "Y".
  for (const char* text : {"Z", "Zm9vY", "Zm9vY=", "Z===", "Zm9v\nY\n"}) {
    EXPECT_FALSE(Base64::decodeLenient(text).ok()) << text;
  }
}

}  // namespace
}  // namespace platform
