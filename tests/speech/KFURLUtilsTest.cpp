/*
 * Checks the way from a speech request to a signed URL: buildEndpointForRequest replaces the path
 * and adds parameters, then hmacSHA1SignURL adds the signing parameters and a signature over the
 * result. The date and encoding helpers underneath are tested last. Whole strings can be compared
 * because a virtual clock stands at kNow. That clock and the clock skew are process-wide, so the
 * fixture installs the one before each test and resets both afterwards.
 */
#include "speech/KFURLUtils.h"

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Locale.h"
#include "speech/KFError.h"
#include "speech/KFSpeechToTextRequest.h"
#include "speech/TarnixSDKUtil.h"

namespace {

// 2023-11-14T22:13:20Z
constexpr int64_t kNow = 1'700'000'000'000;

class KFURLUtilsTest : public testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<platform::VirtualClock>(kNow);
    platform::Clock::setCurrent(clock_);
  }
  // The skew has to go back to 0, or the timestamps of later tests in the same process would be
  // shifted.
  void TearDown() override {
    platform::Clock::setCurrent(nullptr);
    TarnixSDKUtil::setRuntimeClockSkew(0);
  }

  // Dereferences the parse result unchecked, so only texts known to parse may be passed.
  static platform::Url url(const char* text) { return *platform::Url::parse(text); }

  // Held here as well as installed, so that a test can move the time forward through it.
  std::shared_ptr<platform::VirtualClock> clock_;
};

TEST_F(KFURLUtilsTest, SignsWithTheKeyBytesAndSortedParameters) {
  // Expected signatures computed apart from this code:
  //   printf 'POST\nh:8443\n/p\nSignatureMethod=HmacSHA1&SignatureVersion=2&Timestamp=...'
  //     | openssl dgst -sha1 -hmac sec -binary | base64
  // (the timestamp being 2023-11-14T22%%3A13%%3A20Z, the query ending in &x=1)
  // and, for the key "sec", a NUL byte, "ret", python3's hmac over the same message.
  const std::string query =
      "SignatureMethod=HmacSHA1&SignatureVersion=2&Timestamp=2023-11-14T22%3A13%3A20Z&x=1";
  // The parameter x=1 comes last because sorting is by byte and upper-case letters precede
  // lower-case ones. In the URL the base64 padding "=" of the signature appears as %3D.
  auto plain = KFURLUtils::hmacSHA1SignURL(url("https://h:8443/p?x=1"),
                                           KFCredential::create("AKID", std::string("sec")));
  ASSERT_TRUE(plain) << plain.error().toString();
  EXPECT_EQ(plain->absoluteString(),
            "https://h:8443/p?" + query + "&Signature=2k48FKXE1NwWJC2ZXCRM6E6ldsQ%3D");

  // The explicit length 7 keeps the bytes after the NUL. Built from the bare literal, the key
  // would end at "sec" and give the first signature again.
  auto withNul = KFURLUtils::hmacSHA1SignURL(
      url("https://h:8443/p?x=1"), KFCredential::create("AKID", std::string("sec\0ret", 7)));
  ASSERT_TRUE(withNul);
  EXPECT_EQ(withNul->absoluteString(),
            "https://h:8443/p?" + query + "&Signature=YbT9ACE8pqb03vxbJ13rNwHuW6Y%3D");
}

TEST_F(KFURLUtilsTest, SigningKeepsEncodedValuesAndDropsTheFragment) {
  auto credential = KFCredential::create("AKID", std::string("k"));
  auto signedUrl =
      KFURLUtils::hmacSHA1SignURL(url("https://h/p?b=x%2By%3D&a=1&bad&=v&e=#frag"), credential);
  ASSERT_TRUE(signedUrl);
  std::string text = signedUrl->absoluteString();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the signature's value open.
  EXPECT_EQ(text.rfind("https://h/p?SignatureMethod=HmacSHA1&SignatureVersion=2&"
                       "Timestamp=2023-11-14T22%3A13%3A20Z&a=1&b=x%2By%3D&Signature=",
                       0),
            0u)
      << text;
  EXPECT_EQ(text.find("frag"), std::string::npos);
}

TEST_F(KFURLUtilsTest, TimestampFollowsTheClockLessTheSkew) {
  TarnixSDKUtil::setRuntimeClockSkew(3600);
  // 22:13:20 plus 1.5 s is 22:13:21.5; less the skew of 3600 s it is 21:13:21.5, and the fraction
  // is cut from the text.
  clock_->advance(1.5);
  auto signedUrl =
      KFURLUtils::hmacSHA1SignURL(url("https://h/p"), KFCredential::create("A", std::string("k")));
  ASSERT_TRUE(signedUrl);
  EXPECT_NE(signedUrl->query().find("Timestamp=2023-11-14T21%3A13%3A21Z"), std::string::npos)
      << signedUrl->query();
}

TEST_F(KFURLUtilsTest, SigningErrors) {
  // Both arguments are missing, yet the error names the credentials, which shows that they are
  // checked before the URL.
  auto missingCredential = KFURLUtils::hmacSHA1SignURL(std::nullopt, nullptr);
  ASSERT_FALSE(missingCredential);
  EXPECT_EQ(missingCredential.error().domain, kKFErrorDomain);
  EXPECT_EQ(missingCredential.error().code, 1009);
  EXPECT_EQ(missingCredential.error().description, "Missing credentials for signing this request");
  auto missingUrl =
      KFURLUtils::hmacSHA1SignURL(std::nullopt, KFCredential::create("A", std::string("k")));
  EXPECT_EQ(missingUrl.error().description, "Missing URL to be signed");
  // An incomplete credential is null from the start, and signing reports null as missing
  // credentials.
  EXPECT_EQ(KFCredential::create("", std::string("k")), nullptr);
  EXPECT_EQ(KFCredential::create("A", std::string()), nullptr);
  EXPECT_EQ(KFCredential::create(std::nullopt, std::string("k")), nullptr);
}

TEST_F(KFURLUtilsTest, FilterKeepsOnlyKeyValueParts) {
  // A part is split at its first "=", so "d=x=y" has the value "x=y" and stays. An empty key or an
  // empty value removes the part.
  EXPECT_EQ(KFURLUtils::filterQueryParams({"a=1", "b", "=2", "c=", "d=x=y", ""}),
            (std::vector<std::string>{"a=1", "d=x=y"}));
}

TEST_F(KFURLUtilsTest, SchemeHostPortAndPath) {
  EXPECT_EQ(KFURLUtils::schemeHostAndPortString(url("https://h:8443/p?q=1")), "https://h:8443");
  EXPECT_EQ(KFURLUtils::schemeHostAndPortString(url("https://h/p")), "https://h");
  // A port is kept when written, even the scheme's default one, and an IPv6 host keeps its
  // brackets.
  EXPECT_EQ(KFURLUtils::schemeHostAndPortString(url("http://[::1]:80/p")), "http://[::1]:80");

  // Everything up to the query or the fragment, byte for byte: a signed query is appended to it,
  // so nothing of a fragment may stay in front of it, and the path is never edited.
  struct Case {
    const char* url;
    const char* expected;
  };
  const Case cases[] = {
      {"https://h:8443/p?x=1", "https://h:8443/p"},
      {"https://h/p", "https://h/p"},
      {"https://h/p?", "https://h/p"},
      {"https://h/p?#", "https://h/p"},
      {"https://h/p#frag", "https://h/p"},
      {"https://h/p#frag?x", "https://h/p"},
      {"https://h/p?x=1#f?g", "https://h/p"},
      {"https://h/x=1?x=1#f", "https://h/x=1"},                // the query's text inside the path
      {"https://h/a%3Fb/c%23d?q=1", "https://h/a%3Fb/c%23d"},  // encoded ? and # in the path
      {"https://h/dir/?q", "https://h/dir/"},
      {"http://[::1]:80/p?q=1", "http://[::1]:80/p"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KFURLUtils::schemeHostPortAndPathString(url(c.url)), c.expected) << c.url;
  }
}

TEST_F(KFURLUtilsTest, ASignedUrlKeepsItsPathAndCarriesTheSignatureInItsQuery) {
  auto credential = KFCredential::create("AKID", std::string("k"));
  // The first URL repeats its query text inside the path, where removing it by text search could
  // damage the path. The second has a fragment but no query.
  for (const char* text : {"https://h/a%3Fb/x=1?x=1#f?g", "https://h/a%3Fb/x=1#only"}) {
    SCOPED_TRACE(text);
    auto signedUrl = KFURLUtils::hmacSHA1SignURL(url(text), credential);
    ASSERT_TRUE(signedUrl);
    EXPECT_EQ(signedUrl->path(), "/a%3Fb/x=1");
    EXPECT_NE(signedUrl->query().find("&Signature="), std::string::npos);
    // Anything after a "#" is fragment and not sent to a server, so a "#" left in would hide the
    // signature.
    EXPECT_EQ(signedUrl->absoluteString().find('#'), std::string::npos);
  }
}

TEST_F(KFURLUtilsTest, BuildsTheEndpointFromTheRequest) {
  auto request =
      KFSpeechToTextRequest::create("r", "https://speech.example:444/base?a=1&b&=2&c=&k=v%20w");
  request->setLocale("en_US");
  request->setProfile("far field/β");
  auto built = KFURLUtils::buildEndpointForRequest(request, KFCredential::create("ID+1", "key"));
  ASSERT_TRUE(built) << built.error().toString();
  // Host and port stay, but /base gives way to the recognizer path. Parts without key or value are
  // gone. New values are encoded, with "+" as %2B and β as its two UTF-8 bytes, while v%20w was
  // encoded already and is not encoded again.
  EXPECT_EQ(built->absoluteString(),
            "https://speech.example:444/speech/recognizer/v2?VKSAccessKeyId=ID%2B1&a=1&k=v%20w&"
            "locale=en_US&profile=far%20field%2F%CE%B2");
}

TEST_F(KFURLUtilsTest, BuildingWithoutProfileOrCredentialAndItsErrors) {
  auto request = KFSpeechToTextRequest::create("r", "https://speech.example");
  request->setLocale("de_DE");
  // Building, unlike signing, accepts a null credential and just leaves out VKSAccessKeyId. An
  // unset profile is left out too, not sent empty.
  auto built = KFURLUtils::buildEndpointForRequest(request, nullptr);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->absoluteString(), "https://speech.example/speech/recognizer/v2?locale=de_DE");

  auto missing = KFURLUtils::buildEndpointForRequest(nullptr, nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, 1009);
  EXPECT_EQ(missing.error().description, "Missing endpoint for sending request");
  // A request whose endpoint does not parse gives the same error as no request at all.
  auto notUrl =
      KFURLUtils::buildEndpointForRequest(KFSpeechToTextRequest::create("r", "not a url"), nullptr);
  EXPECT_EQ(notUrl.error().description, "Missing endpoint for sending request");
}

TEST_F(KFURLUtilsTest, BuiltEndpointCanBeSigned) {
  auto request = KFSpeechToTextRequest::create("r", "https://speech.example/?tenant=t1");
  auto credential = KFCredential::create("AKID", "secret");
  auto built = KFURLUtils::buildEndpointForRequest(request, credential);
  ASSERT_TRUE(built);
  // Signing comes second because the signature covers the query, so parameters added after it
  // would not be covered.
  auto signedUrl = KFURLUtils::hmacSHA1SignURL(*built, credential);
  ASSERT_TRUE(signedUrl);
  EXPECT_EQ(signedUrl->path(), "/speech/recognizer/v2");
  EXPECT_NE(signedUrl->query().find("&Signature="), std::string::npos);
  EXPECT_NE(signedUrl->query().find("VKSAccessKeyId=AKID&"), std::string::npos);
}

TEST_F(KFURLUtilsTest, UrlEncodingAndDateTexts) {
  // Only letters, digits and "-", ".", "_", "~" stay as they are. A space becomes %20, not "+",
  // and "!*'()" are escaped as well.
  EXPECT_EQ(TarnixSDKUtil::stringWithURLEncoding("a+b/c=d:e~f-g_h.i j!*'()"),
            "a%2Bb%2Fc%3Dd%3Ae~f-g_h.i%20j%21%2A%27%28%29");
  EXPECT_EQ(TarnixSDKUtil::urlEncode("é"), "%C3%A9");
  EXPECT_EQ(TarnixSDKUtil::stringWithISO8601Format(kNow), "2023-11-14T22:13:20Z");
  // This variant adds milliseconds, padded to three digits: 45 becomes .045.
  EXPECT_EQ(TarnixSDKUtil::stringWithISO8061Format(kNow + 45), "2023-11-14T22:13:20.045Z");
  EXPECT_EQ(TarnixSDKUtil::stringWithRFC822Format(kNow), "Tue, 14 Nov 2023 22:13:20 GMT");
  EXPECT_EQ(TarnixSDKUtil::dateStamp(kNow), "20231114");
  EXPECT_EQ(TarnixSDKUtil::dateTime(kNow), "20231114T221320Z");
  // Times before 1970 must round down: -1 ms is second -1 plus 999 ms. Rounding toward zero would
  // land in 1970.
  EXPECT_EQ(TarnixSDKUtil::stringWithISO8061Format(-1), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(TarnixSDKUtil::ISO8061FormattedCurrentTimestamp(), "2023-11-14T22:13:20.000Z");

  EXPECT_EQ(TarnixSDKUtil::dateWithISO8061Format("2023-11-14T22:13:20.045Z"), kNow + 45);
  EXPECT_EQ(TarnixSDKUtil::dateWithRFC822Format("Tue, 14 Nov 2023 22:13:20 GMT"), kNow);
  EXPECT_EQ(TarnixSDKUtil::convertStringToDate("2023-11-14T22:13:20Z"), kNow);
  EXPECT_EQ(TarnixSDKUtil::convertStringToDate("2023-11-14T22:13:20.500Z"), kNow + 500);
  // In turn: empty, no time part, month 13, April 31, trailing text, and a letter among the
  // digits. Nothing is carried over into the next month or partly read.
  for (const char* bad : {"", "2023-11-14", "2023-13-14T22:13:20Z", "2023-04-31T00:00:00Z",
                          "2023-11-14T22:13:20Zx", "2023-11-14T2a:13:20Z"}) {
    EXPECT_EQ(TarnixSDKUtil::convertStringToDate(bad), std::nullopt) << bad;
  }
  // Set last because it shifts every conversion after it. Formatting subtracts the 10 s and
  // parsing adds them, so a text made from kNow parses back to kNow.
  TarnixSDKUtil::setRuntimeClockSkew(10);
  EXPECT_EQ(TarnixSDKUtil::stringWithISO8601Format(kNow), "2023-11-14T22:13:10Z");
  EXPECT_EQ(TarnixSDKUtil::convertStringToDate("2023-11-14T22:13:10Z"), kNow);
  EXPECT_EQ(TarnixSDKUtil::millisSinceEpochToDate(kNow), kNow - 10'000);
  // Takes seconds but returns milliseconds, with the same 10,000 ms taken off.
  EXPECT_EQ(TarnixSDKUtil::secondsSinceEpochToDate(1'700'000'000.0), kNow - 10'000);
}

}  // namespace
