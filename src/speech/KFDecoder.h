#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// An audio decoder, the reverse of KFEncoder. The base class decodes nothing.
class KFDecoder {
 public:
  virtual ~KFDecoder() = default;

  virtual void create() {}
  // The decoded PCM, or no value when the decoder cannot decode (not created).
  virtual std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> /*encoded*/) {
    return std::nullopt;
  }
  virtual void destroy() {}
};
