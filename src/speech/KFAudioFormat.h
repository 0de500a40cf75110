#pragma once

#include <cstdint>

// The layout of linear PCM audio: rate, channels and sizes, as the capture reports it.
// Value type; any thread.
struct KFAudioFormat {
  double mSampleRate = 16000;
  uint32_t mChannelsPerFrame = 1;
  uint32_t mBitsPerChannel = 16;
  uint32_t mBytesPerFrame = 2;
  uint32_t mBytesPerPacket = 2;
  uint32_t mFramesPerPacket = 1;

  // True for interleaved 16-bit samples, one frame per packet: the only layout the codecs read.
  bool isSigned16BitInterleaved() const {
    return mSampleRate >= 1 && mChannelsPerFrame >= 1 && mBitsPerChannel == 16 &&
           mBytesPerFrame == 2 * mChannelsPerFrame && mBytesPerPacket == mBytesPerFrame &&
           mFramesPerPacket == 1;
  }
};
