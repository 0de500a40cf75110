#pragma once

#include <cstdint>

#include "platform/audio/AudioOutputSink.h"

namespace platform {

// An output to the default speakers through SDL2 (SDL converts to what the device plays). Called
// on one output queue's thread.
class SdlAudioOutputSink : public AudioOutputSink {
 public:
  ~SdlAudioOutputSink() override;

  // kAudioStatusNoDevice when SDL has no output device to open.
  AudioStatus open(uint32_t sampleRate, uint32_t channels) override;
  void write(const int16_t* samples, size_t frames, double startTime) override;
  void discard(double time) override;
  void close() override;

 private:
  uint32_t device_ = 0;
  uint32_t channels_ = 0;
};

}  // namespace platform
