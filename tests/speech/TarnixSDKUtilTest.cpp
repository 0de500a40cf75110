#include "speech/TarnixSDKUtil.h"

#include <gtest/gtest.h>

#include "FakePlatformFacts.h"
#include "platform/Locale.h"

namespace {

TEST(TarnixSDKUtilTest, UserAgentNamesTheSystemAndLocale) {
  ScopedFacts facts;
  facts->device = KFPlatformFacts::Device{"Debian GNU Linux", "12.4", "computer"};
  platform::Locale::setOverride("en_GB");
  EXPECT_EQ(TarnixSDKUtil::userAgentString(), "vks-sdk-iOS/1.7.1 Debian-GNU-Linux/12.4 en_GB");
  platform::Locale::setOverride("");
}

TEST(TarnixSDKUtilTest, HexForms) {
  EXPECT_EQ(TarnixSDKUtil::hexEncode("A\n"), "410a");
  EXPECT_EQ(TarnixSDKUtil::hexEncode("\x05"), "05");
  EXPECT_EQ(TarnixSDKUtil::hexEncode("é"), "e9");   // one UTF-16 unit, U+00E9
  EXPECT_EQ(TarnixSDKUtil::hexEncode("ĳ"), "133");  // U+0133: no padding beyond 2
  EXPECT_EQ(TarnixSDKUtil::hexEncode("\xF0\x9F\x98\x80"), "d83dde00");  // a surrogate pair
  EXPECT_EQ(TarnixSDKUtil::hexEncodeData(std::string("\x00\xAB\x10", 3)), "00ab10");
  EXPECT_EQ(TarnixSDKUtil::hexDecode("00aB10f"), std::string("\x00\xAB\x10", 3));
  EXPECT_EQ(TarnixSDKUtil::hexDecode(""), "");
  EXPECT_EQ(TarnixSDKUtil::hexDecode("zz"), std::nullopt);
}

TEST(TarnixSDKUtilTest, MimeTypes) {
  const std::pair<const char*, const char*> cases[] = {{"ai", "application/postscript"},
                                                       {"mp3", "audio/mpeg"},
                                                       {"TIF", "image/tiff"},
                                                       {"tiff", "image/tiff"},
                                                       {"mp4", "video/mp4"},
                                                       {"docx",
                                                        "application/vnd.openxmlformats-"
                                                        "officedocument.wordprocessingml."
                                                        "document"},
                                                       {"unknown", "application/octet-stream"},
                                                       {"", "application/octet-stream"}};
  for (const auto& [extension, type] : cases) {
    EXPECT_EQ(TarnixSDKUtil::MIMETypeForExtension(extension), type) << extension;
  }
}

TEST(TarnixSDKUtilTest, NumbersProtocolsAndBase64) {
  EXPECT_EQ(TarnixSDKUtil::convertStringToNumber("1,234.5"), 1234.5);
  EXPECT_EQ(TarnixSDKUtil::convertStringToNumber("x"), std::nullopt);

  EXPECT_EQ(*TarnixSDKUtil::URLWithURL("http://h/p", "https"), "https://h/p");
  EXPECT_EQ(*TarnixSDKUtil::URLWithURL("https://h/p", "http"), "http://h/p");
  EXPECT_EQ(*TarnixSDKUtil::URLWithURL("https://h/p", "https"), "https://h/p");
  EXPECT_EQ(*TarnixSDKUtil::URLWithURL("h/http://x", "https"), "h/http://x");
  auto refused = TarnixSDKUtil::URLWithURL("ftp://h", "ftp");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().description, "protocol must be 'http' or 'https'.");

  EXPECT_EQ(TarnixSDKUtil::base64EncodedString(""), "");
  EXPECT_EQ(TarnixSDKUtil::base64EncodedString("foob"), "Zm9vYg==");
  EXPECT_EQ(TarnixSDKUtil::dataWithBase64EncodedString("Zm9v\r\nYg=="), "foob");
  EXPECT_EQ(TarnixSDKUtil::dataWithBase64EncodedString(""), "");
  EXPECT_EQ(TarnixSDKUtil::dataWithBase64EncodedString("Zm9vY"), std::nullopt);
}

}  // namespace
