/*
 * Checks SHA-1, SHA-256, HMAC and hex coding against published answers and edge cases. Digests and
 * MACs come back as raw bytes, so the known-answer tests pass them through Hex::encode and compare
 * lower-case text; a fault in Hex would therefore show up in those tests too. Inputs with embedded
 * NULs check that lengths are respected throughout.
 */
#include "platform/Digest.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/Hex.h"
#include "platform/Hmac.h"

namespace platform {
namespace {

struct DigestCase {
  std::string message;
  const char* sha1;
  const char* sha256;
};

// FIPS 180 example messages.
TEST(DigestTest, KnownAnswers) {
  // The messages run from empty to a million bytes, so padding, input longer than one 64-byte
  // block and long runs of blocks are all met.
  const DigestCase cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const DigestCase& c : cases) {
    // A failure prints the message's size, since one of the messages is a million characters long.
    EXPECT_EQ(Hex::encode(Digest::sha1(c.message)), c.sha1) << c.message.size();
    EXPECT_EQ(Hex::encode(Digest::sha256(c.message)), c.sha256) << c.message.size();
  }
}

TEST(DigestTest, HashesEveryByteIncludingNul) {
  std::string withNul("a\0b", 3);
  // These would be equal if hashing stopped at the NUL.
  EXPECT_NE(Digest::sha256(withNul), Digest::sha256("a"));
  EXPECT_EQ(Digest::sha256(withNul).size(), Digest::kSha256Length);
  EXPECT_EQ(Digest::sha1(withNul).size(), Digest::kSha1Length);
}

// Key and message are strings with a length because several hold bytes that are not text.
struct HmacCase {
  std::string key;
  std::string message;
  const char* sha1;    // RFC 2202
  const char* sha256;  // RFC 4231
};

std::string repeated(char byte, size_t count) { return std::string(count, byte); }

// Gives the bytes 0x01 to 0x19 in order, a key in which every byte differs.
std::string bytes1To25() {
  std::string key;
  for (int i = 1; i <= 25; ++i) key.push_back(static_cast<char>(i));
  return key;
}

TEST(HmacTest, KnownAnswersFromTheRfcs) {
  const HmacCase cases[] = {
      {repeated('\x0b', 20), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {repeated('\xaa', 20), repeated('\xdd', 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3",
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {bytes1To25(), repeated('\xcd', 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da",
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
  };
  for (const HmacCase& c : cases) {
    EXPECT_EQ(Hex::encode(Hmac::sha1(c.key, c.message)), c.sha1) << c.message;
    EXPECT_EQ(Hex::encode(Hmac::sha256(c.key, c.message)), c.sha256) << c.message;
  }
}

// Both hashes work on 64-byte blocks, and HMAC replaces a longer key by its digest. Keys of 80 and
// 131 bytes take that path, which the shorter keys above never reach.
TEST(HmacTest, KeysLongerThanTheBlockAreHashedFirst) {
  const std::string message = "Test Using Larger Than Block-Size Key - Hash Key First";
  EXPECT_EQ(Hex::encode(Hmac::sha1(repeated('\xaa', 80), message)),
            "aa4ae5e15272d00e95705637ce8a3b55ed402112");
  EXPECT_EQ(Hex::encode(Hmac::sha256(repeated('\xaa', 131), message)),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(HmacTest, KeyIsTakenWithItsLengthNotUpToANul) {
  // The bytes after the NUL matter: HMAC fills short keys up with zeros, so "k" followed by a lone
  // NUL would give the same result as "k".
  std::string key("k\0ey", 4);
  EXPECT_NE(Hmac::sha256(key, "message"), Hmac::sha256("k", "message"));
  EXPECT_NE(Hmac::sha1(key, "message"), Hmac::sha1("k", "message"));
  // An empty key and an empty message are valid inputs.
  EXPECT_EQ(Hex::encode(Hmac::sha256("", "")),
            "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(HexTest, EncodesLowerCaseAndDecodesStrictly) {
  EXPECT_EQ(Hex::encode(std::string("\x00\x01\xab\xff", 4)), "0001abff");
  EXPECT_EQ(Hex::encode(""), "");
  // Decoding takes either case, though encoding writes only lower case.
  EXPECT_EQ(Hex::decode("0001ABff"), std::string("\x00\x01\xab\xff", 4));
  // Empty text is valid and gives an empty string, which differs from the missing value returned
  // for bad input.
  EXPECT_EQ(Hex::decode(""), std::string());
  // Odd lengths, letters past "f", a leading space and an "0x" prefix are each refused, not
  // skipped.
  for (const char* bad : {"0", "abc", "0g", "zz", " 00", "0x00"}) {
    EXPECT_FALSE(Hex::decode(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace platform
