/*
 * Answers signed text-to-speech POSTs: the handler set up in the constructor checks the request,
 * turns its text into MP3 through a cache and streams the result in timed pieces. The checks run
 * in a fixed order, from content type through required fields and signature to text, and the first
 * failure decides the answer. One mutex guards the pacing, the stop flag, the cache and the
 * request log, and it is released during synthesis and sleeps. The handler and the streaming
 * callback both hold `this`, so the service must outlive their use by the server.
 */
#include "SpeechSynthesisService.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "SpeechSynthesizer.h"
#include "StandinCredentials.h"

namespace standin {
namespace {

constexpr const char* kScheme = "VKS4-HMAC-SHA256";
constexpr const char* kSignedHeaders = "content-type;date;host;request-client-id";

// The high four bits come first, so byte 0x0f gives "0f" and the result is always twice `length`
// long.
std::string hex(const unsigned char* bytes, size_t length) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

std::string sha256Hex(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return hex(digest, sizeof digest);
}

// Reads two hex digits per byte; an odd digit at the end is ignored.
std::string keyBytes() {
  std::string key;
  const std::string text = kTtsSigningKeyHex;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    key.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return key;
}

// A missing field and an empty one both come back empty, so callers need only one test.
std::string headerOf(const httplib::Request& request, const char* name) {
  return request.has_header(name) ? request.get_header_value(name) : std::string();
}

}  // namespace

std::string SpeechSynthesisService::Received::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    // The sizes must be compared first, because std::equal reads as many characters of `name` as
    // `key` has.
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return value;
    }
  }
  return {};
}

// Hashes the canonical request, puts that hash into a second text with the date and scope, and
// signs this text with HMAC-SHA256. The handler compares the whole returned string, so spacing and
// field order count too.
std::string SpeechSynthesisService::expectedAuthorization(const std::string& contentType,
                                                          const std::string& date,
                                                          const std::string& host,
                                                          const std::string& clientId,
                                                          const std::string& body) {
  // These lines must keep the names and order listed in kSignedHeaders.
  const std::string canonicalHeaders = "content-type:" + contentType + "\ndate:" + date +
                                       "\nhost:" + host + "\nrequest-client-id:" + clientId + "\n";
  const std::string canonical = std::string("POST\n") + kTtsPath + "\n\n" + canonicalHeaders +
                                "\n" + kSignedHeaders + "\n" + sha256Hex(body);
  const std::string scope = date.substr(0, 8) + "/" + kTtsRegion + "/tts/vks4_request";
  const std::string toSign =
      std::string(kScheme) + "\n" + date + "\n" + scope + "\n" + sha256Hex(canonical);
  const std::string key = keyBytes();
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLength = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(toSign.data()), toSign.size(), mac, &macLength);
  return std::string(kScheme) + " Credential=" + kTtsAccessId + "/" + scope +
         ", SignedHeaders=" + kSignedHeaders + ", Signature=" + hex(mac, macLength);
}

SpeechSynthesisService::SpeechSynthesisService(StandinServer& server) {
  server.router().Post(
      kTtsPath, [this](const httplib::Request& request, httplib::Response& response) {
        Received received;
        for (const auto& [name, value] : request.headers)
          received.headers.emplace_back(name, value);
        received.body = request.body;
        // The router keeps the Content-Type under a private name (StandinServer).
        std::string contentType = headerOf(request, "X-Standin-Content-Type");
        if (contentType.empty()) contentType = headerOf(request, "Content-Type");
        const std::string date = headerOf(request, "Date");
        const std::string host = headerOf(request, "Host");
        const std::string clientId = headerOf(request, "request-client-id");
        const std::string authorization = headerOf(request, "Authorization");

        // Answers with an error and keeps what was received.
        auto refuse = [&](int status, const std::string& message) {
          // `message` may refer to received.problem, so it has to be copied into the response
          // before `received` is moved away.
          received.status = status;
          response.status = status;
          response.set_content(message, "text/plain");
          std::lock_guard lock(mutex_);
          received_.push_back(std::move(received));
        };
        // The match is exact: "application/json; charset=utf-8" is refused. Later checks run only
        // while `problem` is empty, which keeps the first reason.
        if (contentType != "application/json") received.problem = "the content type is not JSON";
        // The signature's scope takes the first eight characters of the date, hence the minimum
        // length.
        if (received.problem.empty() && (date.size() < 8 || clientId.empty() || host.empty())) {
          received.problem = "the Date, Host or request-client-id field is missing";
        }
        if (received.problem.empty()) {
          const std::string expected =
              expectedAuthorization(contentType, date, host, clientId, request.body);
          // CRYPTO_memcmp reads expected.size() bytes from both strings, so unequal lengths,
          // including a missing Authorization field, must be ruled out first.
          if (expected.size() != authorization.size() ||
              CRYPTO_memcmp(expected.data(), authorization.data(), expected.size()) != 0) {
            received.problem = "the signature does not match";
          }
        }
        if (!received.problem.empty()) {
          refuse(403, received.problem);
          return;
        }
        // With exceptions off, malformed JSON gives a discarded value that is not an object, so it
        // ends in the 400 below. {"Input":{"Data":"hi"}} yields "hi".
        const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        if (body.is_object() && body.contains("Input") && body["Input"].is_object() &&
            body["Input"].contains("Data") && body["Input"]["Data"].is_string()) {
          received.text = body["Input"]["Data"].get<std::string>();
        }
        if (received.text.empty()) {
          refuse(400, "no text to speak");
          return;
        }
        // Shared ownership keeps the audio alive for the callback, which runs after this handler
        // has returned. mp3For() takes mutex_ itself, so it must be called without the lock.
        auto audio = std::make_shared<std::string>(mp3For(received.text));
        if (audio->empty()) {
          refuse(500, "the synthesiser is unavailable");
          return;
        }
        size_t chunk;
        double interval;
        {
          // The pacing is copied once, so setPacing() does not alter a reply already set up. The
          // request is logged before its audio has been sent.
          std::lock_guard lock(mutex_);
          received.status = 200;
          received_.push_back(std::move(received));
          chunk = chunkBytes_;
          interval = chunkInterval_;
        }
        response.status = 200;
        response.set_chunked_content_provider(
            "audio/mpeg", [this, audio, chunk, interval](size_t offset, httplib::DataSink& sink) {
              // `offset` counts the bytes already sent. With 5000 bytes and pieces of 2048, the
              // calls send 2048, 2048 and 904, and the next one ends the body.
              if (offset >= audio->size()) {
                sink.done();
                return true;
              }
              // The first piece goes out without a wait.
              if (offset > 0 && interval > 0) {
                const auto until =
                    std::chrono::steady_clock::now() + std::chrono::duration<double>(interval);
                // Short sleeps let a waiting reply notice shutdown() within a few milliseconds;
                // returning false then breaks off the transfer. The lock is dropped before each
                // sleep so that other requests can proceed.
                while (std::chrono::steady_clock::now() < until) {
                  {
                    std::lock_guard lock(mutex_);
                    if (stopping_) return false;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
              }
              const size_t size =
                  chunk == 0 ? audio->size() - offset : std::min(chunk, audio->size() - offset);
              return sink.write(audio->data() + offset, size);
            });
      });
}

void SpeechSynthesisService::setPacing(size_t bytes, double interval) {
  std::lock_guard lock(mutex_);
  chunkBytes_ = bytes;
  chunkInterval_ = interval;
}

// The flag is never cleared, and it is looked at only during waits between pieces.
void SpeechSynthesisService::shutdown() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
}

std::vector<SpeechSynthesisService::Received> SpeechSynthesisService::requests() const {
  std::lock_guard lock(mutex_);
  return received_;
}

// Synthesis runs between the two locks, so two requests for the same new text may both synthesise
// it, and the later one overwrites the entry.
std::string SpeechSynthesisService::mp3For(const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    auto found = cache_.find(text);
    if (found != cache_.end()) return found->second;
  }
  std::string audio = SpeechSynthesizer::mp3(text);
  std::lock_guard lock(mutex_);
  // A full cache is emptied as a whole, which bounds it at 64 texts. Empty audio is not stored, so
  // a failed text is tried again next time.
  if (cache_.size() >= 64) cache_.clear();
  if (!audio.empty()) cache_[text] = audio;
  return audio;
}

}  // namespace standin
