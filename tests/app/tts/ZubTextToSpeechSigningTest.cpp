/*
 * Checks, without a network, how ZubTextToSpeechManager turns parameters and text into a signed
 * POST, when it agrees to speak, and how ZubHexEncode converts to and from hexadecimal. The
 * payload is built first and then signed, because its exact bytes enter the signature. Most tests
 * call the manager's static functions with explicit parameters; the ones that need an instance
 * fill it through updateParameters, and one replaces the connection starter to count requests.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/service/ZubClient.h"
#include "app/tts/ZubHexEncode.h"
#include "app/tts/ZubTextToSpeechManager.h"
#include "platform/Digest.h"
#include "platform/Hex.h"

namespace {

using Parameters = ZubTextToSpeechManager::Parameters;

// Builds a parameter set from plain strings. The endpoint must parse, since value() is taken
// unchecked; a voice left out stays empty, for which the payload names "Wren".
Parameters parameters(const std::string& endpoint, std::string region, std::string accessKey,
                      std::string key, std::string date, std::string voice = {}) {
  Parameters p;
  p.endpoint = platform::Url::parse(endpoint).value();
  p.region = std::move(region);
  p.accessKey = std::move(accessKey);
  p.signingKey = std::move(key);
  p.date = std::move(date);
  p.voice = std::move(voice);
  return p;
}

// Gives the headers as an ordered list of pairs, so comparing it checks their order and spelling
// as well as their values.
std::vector<std::pair<std::string, std::string>> fields(const platform::HttpRequest& request) {
  return request.headers.fields();
}

// Signatures computed independently (Python's hashlib and hmac) over the same fields.
TEST(ZubTextToSpeechSigningTest, SignatureMatchesKnownAnswers) {
  // The first five fields are inputs, apart from the name being only a trace label; host, payload
  // and signature are what must come out.
  struct Case {
    const char* name;
    Parameters parameters;
    std::string text;
    std::string installIdentifier;
    std::string host;
    std::string payload;
    std::string signature;
  };
  const Case cases[] = {
      {"default port and voice",
       parameters("https://tts.example.com/v1", "eu-west-1", "AKTEST",
                  "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
                  "20261214T101500Z"),
       "Hello there.", "6F9619FF-8B86-D011-B42D-00C04FC964FF", "tts.example.com:443",
       R"({"Input":{"Data":"Hello there."},"Voice":{"Gender":"Female","Name":"Wren"}})",
       "cdf52c1102ad14120f7a92b23739f305322f6116664825cfe0c8c83a15dc75d8"},
      {"port, voice, upper-case key and non-ASCII text",
       parameters("http://127.0.0.1:8099/", "local-9", "AK2",
                  "DEADBEEFDEADBEEFDEADBEEFDEADBEEFDEADBEEFDEADBEEFDEADBEEFDEADBEEF",
                  "20270102T030405Z", "Ivy"),
       "Caf\xC3\xA9 \xE2\x98\x95", "0A1B2C3D-0000-4000-8000-00000000ABCD", "127.0.0.1:8099",
       "{\"Input\":{\"Data\":\"Caf\xC3\xA9 \xE2\x98\x95\"},\"Voice\":{\"Gender\":\"Female\","
       "\"Name\":\"Ivy\"}}",
       "276ab5e0da9ad24acd478005026bfee9b2bf2f57489c6c1b8bda01d0411429a1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string payload = ZubTextToSpeechManager::payloadForText(c.text, c.parameters.voice);
    EXPECT_EQ(payload, c.payload);
    const platform::HttpRequest request =
        ZubTextToSpeechManager::signedRequest(c.parameters, payload, c.installIdentifier);
    // The scope uses only the day, the first eight characters of the date: the first row gives
    // "20261214/eu-west-1/tts/vks4_request".
    const std::string scope =
        c.parameters.date.substr(0, 8) + "/" + c.parameters.region + "/tts/vks4_request";
    // SignedHeaders lists the names in lower case and alphabetical order, whereas the headers
    // themselves keep their own order and spelling. Authorization names the other four but not
    // itself.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Content-type", "application/json"},
        {"Host", c.host},
        {"Authorization", "VKS4-HMAC-SHA256 Credential=" + c.parameters.accessKey + "/" + scope +
                              ", SignedHeaders=content-type;date;host;request-client-id, "
                              "Signature=" +
                              c.signature},
        {"Date", c.parameters.date},
        {"request-client-id", c.installIdentifier},
    };
    EXPECT_EQ(fields(request), expected);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, c.payload);  // the bytes that were hashed
  }
}

// One endpoint has no trailing slash and the other has one, and both must end in a single slash
// before "CreateSpeech".
TEST(ZubTextToSpeechSigningTest, UrlAppendsCreateSpeechButTheSignedPathIsFixed) {
  // 64 hexadecimal digits, which decode to a key of 32 bytes.
  const std::string key(64, 'a');
  auto base = parameters("https://tts.example.com", "r", "a", key, "20260101T000000Z");
  auto nested = parameters("https://tts.example.com/a/b/", "r", "a", key, "20260101T000000Z");
  auto plain = ZubTextToSpeechManager::signedRequest(base, "{}", "ID");
  auto deep = ZubTextToSpeechManager::signedRequest(nested, "{}", "ID");
  EXPECT_EQ(plain.url, "https://tts.example.com/CreateSpeech");
  EXPECT_EQ(deep.url, "https://tts.example.com/a/b/CreateSpeech");
  // The canonical path is "/CreateSpeech" either way, so the signatures agree.
  EXPECT_EQ(plain.headers.value("Authorization"), deep.headers.value("Authorization"));
}

// Each step starts again from base and alters one input, so a difference from the reference can
// only come from that input.
TEST(ZubTextToSpeechSigningTest, EveryPartOfTheRequestChangesTheSignature) {
  const std::string key(64, 'b');
  const auto base = parameters("https://h.example:8443", "r1", "A1", key, "20260101T000000Z");
  // Returns the whole Authorization header, so the credential scope takes part in the comparison
  // along with the signature.
  auto signature = [](const Parameters& p, const std::string& body, const std::string& id) {
    return ZubTextToSpeechManager::signedRequest(p, body, id).headers.value("Authorization");
  };
  const auto reference = signature(base, "{}", "ID");
  Parameters changed = base;
  // One second later on the same day: the scope stays "20260101/r1/...", so the difference must
  // come from the signature, which covers the full time.
  changed.date = "20260101T000001Z";
  EXPECT_NE(signature(changed, "{}", "ID"), reference);
  changed = base;
  changed.region = "r2";
  EXPECT_NE(signature(changed, "{}", "ID"), reference);
  changed = base;
  changed.signingKey = std::string(64, 'c');
  EXPECT_NE(signature(changed, "{}", "ID"), reference);
  changed = base;
  // Only the port differs, which reaches the signature through the Host header.
  changed.endpoint = platform::Url::parse("https://h.example:8444").value();
  EXPECT_NE(signature(changed, "{}", "ID"), reference);
  // The same JSON value with one more space: the bytes are signed, not their meaning.
  EXPECT_NE(signature(base, "{ }", "ID"), reference);
  EXPECT_NE(signature(base, "{}", "ID2"), reference);
}

// signedRequest takes the identifier as an argument; the instance method has to supply the
// installation's own, and this checks that it does.
TEST(ZubTextToSpeechSigningTest, SignedRequestCarriesTheInstallIdentifier) {
  auto manager = std::make_shared<ZubTextToSpeechManager>();
  manager->updateParameters([](Parameters& p) {
    p = parameters("https://tts.example.com", "r", "a", std::string(64, 'd'), "20260101T000000Z");
  });
  const platform::HttpRequest request = manager->signedTTSRequestForPayload("{}", 0);
  EXPECT_EQ(request.headers.value("request-client-id"), ZubClient::installIdentifier());
}

// Each row alters one thing in a complete set, so the verdict depends on that alone. The voice may
// be empty; the other fields may not. Plain http is accepted for the loopback address but not for
// another host. The date needs at least the eight characters its scope takes: "2026010" has seven
// and fails, while "20260101" passes even without a time.
TEST(ZubTextToSpeechSigningTest, CanSpeakNeedsEveryParameterAndASafeEndpoint) {
  const std::string key(64, 'e');
  struct Case {
    const char* name;
    std::function<void(Parameters&)> change;
    bool canSpeak;
  };
  const Case cases[] = {
      {"all set", [](Parameters&) {}, true},
      {"no voice needed", [](Parameters& p) { p.voice.clear(); }, true},
      {"no endpoint", [](Parameters& p) { p.endpoint.reset(); }, false},
      {"no access key", [](Parameters& p) { p.accessKey.clear(); }, false},
      {"no signing key", [](Parameters& p) { p.signingKey.clear(); }, false},
      {"no region", [](Parameters& p) { p.region.clear(); }, false},
      {"no date", [](Parameters& p) { p.date.clear(); }, false},
      {"date shorter than its scope", [](Parameters& p) { p.date = "2026010"; }, false},
      {"date of exactly eight", [](Parameters& p) { p.date = "20260101"; }, true},
      {"plain http to another host",
       [](Parameters& p) { p.endpoint = platform::Url::parse("http://tts.example.com").value(); },
       false},
      {"plain http to loopback",
       [](Parameters& p) { p.endpoint = platform::Url::parse("http://127.0.0.1:9/").value(); },
       true},
      {"another scheme",
       [](Parameters& p) { p.endpoint = platform::Url::parse("ftp://tts.example.com").value(); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, because change edits it in place and must not affect the next row.
    Parameters p = parameters("https://tts.example.com", "r", "a", key, "20260101T000000Z", "V");
    c.change(p);
    EXPECT_EQ(ZubTextToSpeechManager::canSpeak(p), c.canSpeak);
  }
}

TEST(ZubTextToSpeechSigningTest, SpeakStringSendsNothingWithoutEveryParameter) {
  auto manager = std::make_shared<ZubTextToSpeechManager>();
  int started = 0;
  // Takes the place of the network: each request that would have been sent adds one to the count.
  // A null task is enough, as nothing here waits for a reply.
  manager->setConnectionStarter([&](platform::HttpRequest, auto) {
    ++started;
    return std::shared_ptr<platform::HttpTask>();
  });
  manager->updateParameters([](Parameters& p) {
    // The empty last argument is the date, the one required parameter missing.
    p = parameters("https://tts.example.com", "r", "a", std::string(64, 'f'), "");
  });
  EXPECT_FALSE(manager->canSpeak());
  manager->speakString("hello");
  EXPECT_EQ(started, 0);
  // Supplying the date is all it takes. The total of 1 afterwards also shows that the first
  // "hello" was dropped, not kept and sent later.
  manager->setTTSDate("20260101T000000Z");
  manager->speakString("hello");
  EXPECT_EQ(started, 1);
}

// Each UTF-16 unit gives at least two digits and more when it needs them: 0x0100, 0x2615 and
// 0x000F become "100", "2615" and "0f". Units of different widths are joined without a separator,
// so such text cannot be split back into units.
TEST(ZubTextToSpeechSigningTest, HexEncodingFollowsCodeUnits) {
  EXPECT_EQ(ZubHexEncode::hexEncodedString(std::u16string{0x05, 0xAB}), "05ab");
  EXPECT_EQ(ZubHexEncode::hexEncodedString(std::u16string{}), "");
  // Units above 255 give their digits without leading zeros.
  EXPECT_EQ(ZubHexEncode::hexEncodedString(std::u16string{0x0100, 0x2615, 0x000F}), "10026150f");
  // A narrow string is read as UTF-8 first: the two bytes C3 A9 are the single unit 0x00E9, giving
  // "e9" and not "c3a9".
  EXPECT_EQ(ZubHexEncode::hexEncodedString("\xC3\xA9"), "e9");
  // The digest's bytes, one 8-bit character each, give the usual hexadecimal text.
  const std::string digest = platform::Digest::sha256("abc");
  std::u16string units;
  // The loop variable is unsigned char because a signed one would be sign-extended: the byte 0xBA
  // would become 0xFFBA and print as "ffba".
  for (unsigned char c : digest) units.push_back(c);
  EXPECT_EQ(ZubHexEncode::hexEncodedString(units), platform::Hex::encode(digest));
}

// Each pair of characters is read by itself as base 16 and gives one byte, so the result is half
// the text's length, rounded down. Bad input is not reported; it only changes the byte its pair
// gives.
TEST(ZubTextToSpeechSigningTest, HexDecodingReadsPairsLikeStrtol) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  // Expected bytes are given with an explicit length, without which the row starting with a zero
  // byte would end at once as an empty string.
  const Case cases[] = {
      {"", ""},
      {"a", ""},
      {"0aFf", std::string("\x0a\xff", 2)},
      {"0a1", std::string("\x0a", 1)},       // the odd last character is ignored
      {"zz10", std::string("\x00\x10", 2)},  // an unreadable pair gives 0
      {"1z", std::string("\x01", 1)},        // strtol stops at the first non-digit
      {" f", std::string("\x0f", 1)},        // and skips leading space
      {"-1", std::string("\xff", 1)},        // the low 8 bits of -1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ZubHexEncode::decodedHexString(c.text), c.bytes);
  }
}

}  // namespace
