#include "platform/Uuid.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

TEST(UuidTest, RandomTextIsCanonicalVersionFourUpperCase) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string text = Uuid::randomString();
    ASSERT_EQ(text.size(), 36u);
    for (size_t k = 0; k < text.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(text[k], '-') << text;
      } else {
        EXPECT_TRUE(isUpperHex(text[k])) << text;
      }
    }
    EXPECT_EQ(text[14], '4') << text;                                  // version
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);  // variant
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(UuidTest, TextOfKnownBytes) {
  std::array<uint8_t, 16> bytes = {0x1b, 0x4e, 0x28, 0xba, 0x2f, 0xa1, 0x41, 0xd2,
                                   0x88, 0x3f, 0x00, 0x16, 0xd3, 0xcc, 0xa4, 0x27};
  EXPECT_EQ(Uuid(bytes).string(), "1B4E28BA-2FA1-41D2-883F-0016D3CCA427");
}

}  // namespace
}  // namespace platform
