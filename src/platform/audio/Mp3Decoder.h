#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct mpg123_handle_struct;

namespace platform {

// Decodes MP3 frames (whole packets, in stream order) into 16-bit interleaved samples with
// libmpg123. One thread at a time.
//
//   Mp3Decoder decoder;
//   std::vector<int16_t> samples;
//   decoder.decode(packetBytes, size, samples);   // appends what the packets hold
class Mp3Decoder {
 public:
  Mp3Decoder();
  ~Mp3Decoder();
  Mp3Decoder(const Mp3Decoder&) = delete;
  Mp3Decoder& operator=(const Mp3Decoder&) = delete;

  // False when libmpg123 could not be set up (every decode then fails).
  bool isValid() const { return handle_ != nullptr; }
  // Feeds `size` bytes and appends every sample decoded so far; false on a decoding failure
  // (the samples decoded before it are kept).
  bool decode(const uint8_t* bytes, size_t size, std::vector<int16_t>& samples);
  // The layout of the decoded samples, once the first frame has been decoded (0 before).
  uint32_t sampleRate() const { return sampleRate_; }
  uint32_t channels() const { return channels_; }

 private:
  mpg123_handle_struct* handle_ = nullptr;
  uint32_t sampleRate_ = 0;
  uint32_t channels_ = 0;
};

}  // namespace platform
