/*
 * Splits a byte stream that may be cut anywhere into packets of one size, decodes them with Opus
 * and passes the samples to a recognition session. append() keeps an incomplete packet in partial_
 * between calls, and finish() closes the session. Both test error_ first, so the first failure
 * ends the feeding and is what finish() reports.
 */
#include "OpusRecognitionFeed.h"

#include <opus/opus.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace standin {
namespace {
// The longest frame Opus codes (120 ms) at 16 kHz.
constexpr int kMaxFrameSamples = Recognizer::kSampleRate * 120 / 1000;
}  // namespace

OpusRecognitionFeed::OpusRecognitionFeed(std::unique_ptr<Recognizer::Session> session,
                                         size_t packetBytes)
    : session_(std::move(session)), packetBytes_(packetBytes) {
  int status = OPUS_OK;
  decoder_ = opus_decoder_create(Recognizer::kSampleRate, 1, &status);
  if (!decoder_ || status != OPUS_OK) {
    decoder_ = nullptr;
    error_ = "no Opus decoder";
  }
  if (!session_) error_ = "no recognition session";
  if (packetBytes_ == 0) error_ = "empty packets";
}

OpusRecognitionFeed::~OpusRecognitionFeed() {
  if (decoder_) opus_decoder_destroy(decoder_);
}

bool OpusRecognitionFeed::append(const char* data, size_t bytes) {
  if (!error_.empty()) return false;
  taken_ += bytes;
  // Holds 1920 samples, the longest frame at 16 kHz; opus_decode refuses a packet that needs more
  // room than it is given.
  std::vector<opus_int16> pcm(kMaxFrameSamples);
  size_t at = 0;
  // Completes a packet begun in an earlier piece.
  if (!partial_.empty()) {
    // With 80-byte packets, 30 bytes held and 200 arriving, 50 complete the held packet, the next
    // 80 are decoded in place and the last 70 wait in partial_.
    const size_t wanted = std::min(packetBytes_ - partial_.size(), bytes);
    partial_.append(data, wanted);
    at = wanted;
    if (partial_.size() < packetBytes_) return true;
  }
  auto decode = [&](const unsigned char* packet) {
    const int samples = opus_decode(decoder_, packet, static_cast<opus_int32>(packetBytes_),
                                    pcm.data(), kMaxFrameSamples, 0);
    if (samples < 0) {
      error_ = "packet " + std::to_string(packets_) + " does not decode";
      return false;
    }
    ++packets_;
    session_->feed(std::span<const int16_t>(pcm.data(), static_cast<size_t>(samples)));
    return true;
  };
  if (!partial_.empty()) {
    const std::string packet = std::exchange(partial_, {});
    if (!decode(reinterpret_cast<const unsigned char*>(packet.data()))) return false;
  }
  for (; at + packetBytes_ <= bytes; at += packetBytes_) {
    if (!decode(reinterpret_cast<const unsigned char*>(data + at))) return false;
  }
  partial_.assign(data + at, bytes - at);
  return true;
}

Recognizer::Result OpusRecognitionFeed::finish() {
  // Left-over bytes count as an error only if nothing failed earlier, so a decoding error is not
  // overwritten.
  if (error_.empty() && !partial_.empty()) error_ = "the audio ends inside a packet";
  if (!error_.empty()) return {{}, error_};
  if (!session_) return {{}, "no recognition session"};
  Recognizer::Result result = session_->finish();
  session_.reset();
  return result;
}

}  // namespace standin
