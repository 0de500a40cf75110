#pragma once

#include <cstdint>

namespace platform {

// Format identifiers of AudioFormat::formatID.
inline constexpr uint32_t kAudioFormatLinearPCM = 0x6C70636D;   // 'lpcm'
inline constexpr uint32_t kAudioFormatMPEGLayer3 = 0x2E6D7033;  // '.mp3'

// The layout of audio as an audio queue describes it: linear PCM by default, or a compressed
// format whose packets hold `framesPerPacket` frames (bytes per packet and frame 0: variable).
// Value type; any thread.
struct AudioFormat {
  double sampleRate = 16000;
  uint32_t formatID = kAudioFormatLinearPCM;
  uint32_t formatFlags = 4;  // signed integer samples
  uint32_t bytesPerPacket = 2;
  uint32_t framesPerPacket = 1;
  uint32_t bytesPerFrame = 2;
  uint32_t channelsPerFrame = 1;
  uint32_t bitsPerChannel = 16;

  // True for 16-bit signed mono samples at `rate`: the only input the stand-in sources produce.
  bool isMono16Bit(double rate) const {
    return formatID == kAudioFormatLinearPCM && sampleRate == rate && channelsPerFrame == 1 &&
           bitsPerChannel == 16 && bytesPerFrame == 2 && bytesPerPacket == 2 &&
           framesPerPacket == 1;
  }
};

}  // namespace platform
