// A speech client without a pre-signed URL builds the URL from its request and signs it with its
// credential; the service checks the signature over the documented string.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "platform/Base64.h"
#include "platform/Hmac.h"
#include "platform/RunLoop.h"
#include "platform/audio/WavAudioInputQueue.h"
#include "speech/KFSpeechClient.h"
#include "speech/SpeechClientTestSupport.h"
#include "speech/SpeechMetricsRecorder.h"
#include "support/TestHttpServer.h"

namespace {

// Splits at each separator and keeps empty parts: "a&&b" gives "a", "" and "b", and an empty text
// gives one empty part. A doubled "&" in the query would therefore show up as an empty name in the
// test below instead of vanishing.
std::vector<std::string> splitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    // At the last part end is npos, which as a count means "to the end of the text"; otherwise the
    // count is end - start.
    parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Standard Base64 made safe for a query value: "+", "/" and "=" percent-encoded.
std::string queryEncodedBase64(const std::string& bytes) {
  std::string out;
  for (char c : platform::Base64::encode(bytes)) {
    if (c == '+') {
      out += "%2B";
    } else if (c == '/') {
      out += "%2F";
    } else if (c == '=') {
      out += "%3D";
    } else {
      out += c;
    }
  }
  return out;
}

TEST(KFSpeechClientSignedUrlTest, TheClientSignsTheUrlItBuilds) {
  KFMetricsCollector::resetForTesting();
  KFMetricsFactory::setShared(std::make_shared<speechtest::SpeechMetricsRecorder>());
  testsupport::TempDir dir;
  platform::AudioInputQueue::setFactory(platform::WavAudioInputQueue::factory(
      speechtest::writeWav(dir, "input.wav",
                           speechtest::makeAudio({{false, 0.1}, {true, 0.5}, {false, 1}})),
      platform::WavAudioInputQueue::Pacing::Fast));
  testsupport::TestHttpServer server;
  testsupport::ScriptedReply reply;
  reply.body = "{}";
  reply.contentType = "application/json";
  server.setDefaultReply(reply);
  ASSERT_TRUE(server.start());

  // The endpoint brings a path and a query of its own. The path /base gives way to the request's,
  // as checked below, while the tenant parameter is carried over with its space still encoded as
  // %20, not encoded a second time to %2520.
  auto request = speechtest::makeRequest(server.url("/base?tenant=t%201&empty="), 20, 50, 50, 20);
  request->setLocale("en_US");
  auto delegate = std::make_shared<speechtest::RecordingDelegate>();
  request->setDelegate(delegate);
  // The space in the key id shows that the client percent-encodes the credential's id. The "/" and
  // "+" in the secret go into the HMAC as they are, with no encoding.
  const std::string key = "secret/key+1";
  auto vadModel = vadtest::loudnessModel();
  auto client = KFSpeechClient::create(request, KFCredential::create("AKID 1", key), std::nullopt,
                                       KFVADConfig::init(), vadModel.get());
  client->setDelegate(delegate);
  client->startListening();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return delegate->finished; }, 30));
  EXPECT_TRUE(delegate->has("didFinishWithTextResult"));
  client.reset();

  // The checks below read the first request, so the test must end here if there is none.
  ASSERT_EQ(server.requests().size(), 1u);
  const testsupport::RecordedRequest received = server.requests()[0];
  EXPECT_EQ(received.path, "/speech/recognizer/v2");
  const size_t question = received.target.find('?');
  ASSERT_NE(question, std::string::npos);
  const std::string query = received.target.substr(question + 1);
  // The signature comes last, outside the sorted order, since it is computed over all that
  // precedes it. The "=" in the searched text keeps "&SignatureVersion=" from matching.
  const size_t signaturePart = query.rfind("&Signature=");
  ASSERT_NE(signaturePart, std::string::npos) << query;
  const std::string canonical = query.substr(0, signaturePart);
  const std::string signature = query.substr(signaturePart + std::string("&Signature=").size());

  // The parameters: the endpoint's own (the empty one dropped), the request's, the credential's
  // and the signing ones, sorted by name.
  std::vector<std::string> names;
  std::string timestamp;
  for (const std::string& part : splitAt(canonical, '&')) {
    const std::string name = part.substr(0, part.find('='));
    names.push_back(name);
    if (name == "Timestamp") timestamp = part.substr(part.find('=') + 1);
  }
  // The order is by byte value, so capitals come before small letters: "VKSAccessKeyId" stands
  // before "locale".
  EXPECT_EQ(names, (std::vector<std::string>{"SignatureMethod", "SignatureVersion", "Timestamp",
                                             "VKSAccessKeyId", "locale", "tenant"}));
  EXPECT_NE(canonical.find("SignatureMethod=HmacSHA1&SignatureVersion=2&"), std::string::npos);
  EXPECT_NE(canonical.find("VKSAccessKeyId=AKID%201&locale=en_US&tenant=t%201"), std::string::npos);
  // The time is compared as it was sent, so its colons appear as %3A and its hyphens stay plain.
  EXPECT_TRUE(std::regex_match(timestamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d%3A\d\d%3A\d\dZ)")))
      << timestamp;

  // Four parts joined by line feeds: the method, the host with its port, the path, and the query
  // exactly as received. Decoding the query first would give another signature.
  const std::string toSign =
      "POST\n127.0.0.1:" + std::to_string(server.port()) + "\n/speech/recognizer/v2\n" + canonical;
  // Both sides are in encoded form. A SHA-1 digest has 20 bytes, which makes 28 Base64 characters
  // with one "=" at the end, so at least the %3D is exercised on each run.
  EXPECT_EQ(signature, queryEncodedBase64(platform::Hmac::sha1(key, toSign)));

  // These settings are shared by the whole process and would otherwise reach the tests that run
  // after this one.
  platform::AudioInputQueue::setFactory(nullptr);
  KFMetricsFactory::setShared(nullptr);
  KFMetricsCollector::resetForTesting();
}

}  // namespace
