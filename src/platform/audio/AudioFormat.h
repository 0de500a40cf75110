#pragma once

#include <cstdint>

namespace platform {

// The layout of linear PCM audio as an audio queue describes it. Value type; any thread.
struct AudioFormat {
  double sampleRate = 16000;
  uint32_t formatFlags = 4;  // signed integer samples
  uint32_t bytesPerPacket = 2;
  uint32_t framesPerPacket = 1;
  uint32_t bytesPerFrame = 2;
  uint32_t channelsPerFrame = 1;
  uint32_t bitsPerChannel = 16;

  // True for 16-bit signed mono samples at `rate`: the only input the stand-in sources produce.
  bool isMono16Bit(double rate) const {
    return sampleRate == rate && channelsPerFrame == 1 && bitsPerChannel == 16 &&
           bytesPerFrame == 2 && bytesPerPacket == 2 && framesPerPacket == 1;
  }
};

}  // namespace platform
