#pragma once

#include <cstdint>

// Description of a linear PCM audio stream, as the capture side hands it around by value.
struct AudioStreamBasicDescription {
  double mSampleRate = 0;
  uint32_t mFormatID = 0;
  uint32_t mFormatFlags = 0;
  uint32_t mBytesPerPacket = 0;
  uint32_t mFramesPerPacket = 0;
  uint32_t mBytesPerFrame = 0;
  uint32_t mChannelsPerFrame = 0;
  uint32_t mBitsPerChannel = 0;
  uint32_t mReserved = 0;
};

inline constexpr uint32_t kAudioFormatLinearPCM = 0x6C70636D;  // 'lpcm'
inline constexpr uint32_t kAudioFormatFlagIsSignedInteger = 1u << 2;

// Mono signed 16-bit linear PCM at `sampleRate`: what the microphone captures (16 kHz).
inline AudioStreamBasicDescription monoSigned16BitPcm(double sampleRate = 16000) {
  AudioStreamBasicDescription format;
  format.mSampleRate = sampleRate;
  format.mFormatID = kAudioFormatLinearPCM;
  format.mFormatFlags = kAudioFormatFlagIsSignedInteger;
  format.mBytesPerPacket = 2;
  format.mFramesPerPacket = 1;
  format.mBytesPerFrame = 2;
  format.mChannelsPerFrame = 1;
  format.mBitsPerChannel = 16;
  return format;
}

// Whether `f` describes interleaved 16-bit samples, one frame per packet, at a usable rate: the
// only layout the Opus codec is fed.
inline bool isSigned16BitInterleaved(const AudioStreamBasicDescription& f) {
  return f.mSampleRate >= 1 && f.mChannelsPerFrame >= 1 && f.mBitsPerChannel == 16 &&
         f.mBytesPerFrame == 2 * f.mChannelsPerFrame && f.mBytesPerPacket == f.mBytesPerFrame &&
         f.mFramesPerPacket == 1;
}
