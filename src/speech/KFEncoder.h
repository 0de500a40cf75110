#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// An audio encoder for the streamed request: create() makes the codec state, encode() turns PCM
// into the bytes of the audio part, destroy() frees the state. contentType() names the audio part.
// The base class encodes nothing. create() and destroy() on the main loop, encode() on the audio
// thread; the subclasses say what they lock.
class KFEncoder {
 public:
  virtual ~KFEncoder() = default;

  const std::string& contentType() const { return contentType_; }

  virtual void create() {}
  // The encoded bytes, or no value when the encoder cannot encode (not created).
  virtual std::optional<std::vector<uint8_t>> encode(std::span<const uint8_t> /*pcm*/) {
    return std::nullopt;
  }
  virtual void destroy() {}

 protected:
  void setContentType(std::string contentType) { contentType_ = std::move(contentType); }

 private:
  std::string contentType_;
};
