#pragma once

#include <memory>

#include "speech/KFEncoder.h"

// A pass-through encoder that sends the PCM as it is ("Audio/L16; rate=...; channels=...").
// Any thread.
class KFLPCM16Encoder : public KFEncoder {
 public:
  // nullptr when the rate or the channel count is 0.
  static std::shared_ptr<KFLPCM16Encoder> create(uint64_t sampleRate, uint64_t channels) {
    if (sampleRate == 0 || channels == 0) return nullptr;
    std::shared_ptr<KFLPCM16Encoder> encoder(new KFLPCM16Encoder());
    encoder->setContentType("Audio/L16; rate=" + std::to_string(sampleRate) +
                            "; channels=" + std::to_string(channels));
    return encoder;
  }

  std::optional<std::vector<uint8_t>> encode(std::span<const uint8_t> pcm) override {
    return std::vector<uint8_t>(pcm.begin(), pcm.end());
  }

 private:
  KFLPCM16Encoder() = default;
};
