// Costs of the data helpers on inputs of a typical size: a service reply, a signed URL, an
// inline image, a request signature.
#include <string>

#include <benchmark/benchmark.h>

#include "platform/Base64.h"
#include "platform/Digest.h"
#include "platform/Hmac.h"
#include "platform/Json.h"
#include "platform/PercentEncoding.h"
#include "platform/Url.h"

namespace {

// Builds the parse input once: 20 entities with latitudes from 47.60 to 47.79 and nested
// properties, beside one 2,000-character string. The parser so meets many small values as well as
// a long one.
std::string replyText() {
  nlohmann::json entities = nlohmann::json::array();
  for (int i = 0; i < 20; ++i) {
    entities.push_back({{"id", "entity-" + std::to_string(i)},
                        {"title", "A title of some length " + std::to_string(i)},
                        {"latitude", 47.6 + i * 0.01},
                        {"properties", {{"widget", "local"}, {"rank", i}}}});
  }
  nlohmann::json reply = {
      {"answer", {{"displayHtml", std::string(2000, 'x')}, {"entities", entities}}},
      {"ttsParameters", {{"region", "r"}, {"date", "20260101T000000Z"}}}};
  return platform::Json::serialize(reply);
}

void BM_JsonParseReply(benchmark::State& state) {
  std::string text = replyText();
  for (auto _ : state) benchmark::DoNotOptimize(platform::Json::parse(text));
  // Throughput counts the bytes of JSON text read, not the size of the parsed tree.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonParseReply);

void BM_UrlParse(benchmark::State& state) {
  // The text has an explicit port, several query items, percent escapes such as %3A and %2B, and a
  // fragment, so one parse meets all of these.
  const std::string text =
      "https://speech.example.com:443/v1/recognize?VKSAccessKeyId=AKEXAMPLE&Timestamp=2026-01-01T"
      "00%3A00%3A00Z&SignatureVersion=2&Signature=abc%2Bdef%3D#frag";
  for (auto _ : state) benchmark::DoNotOptimize(platform::Url::parse(text));
}
BENCHMARK(BM_UrlParse);

void BM_PercentUnescape(benchmark::State& state) {
  // Escaping happens before the loop, so only unescape is timed.
  std::string text = platform::PercentEncoding::escape(std::string(1000, '?'));
  for (auto _ : state) benchmark::DoNotOptimize(platform::PercentEncoding::unescape(text));
}
BENCHMARK(BM_PercentUnescape);

void BM_Base64DecodeImage(benchmark::State& state) {
  std::string text = platform::Base64::encode(std::string(64 * 1024, '\x5a'));
  for (auto _ : state) benchmark::DoNotOptimize(platform::Base64::decodeLenient(text));
  // The rate is over the encoded characters: 65,536 image bytes become about 87,384 characters of
  // Base64, a third more than the decoded size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Base64DecodeImage);

void BM_Sha256AndHmac(benchmark::State& state) {
  std::string payload(1024, 'p');
  std::string key(32, 'k');
  for (auto _ : state) {
    // Each iteration hashes the 1,024-byte payload, then signs the digest rather than the payload,
    // so the HMAC's input stays short however long the payload is.
    benchmark::DoNotOptimize(platform::Hmac::sha256(key, platform::Digest::sha256(payload)));
  }
}
BENCHMARK(BM_Sha256AndHmac);

}  // namespace
