#pragma once

#include "platform/audio/AudioOutputSink.h"

namespace platform {

// An output that discards everything (ZUB_AUDIO_OUTPUT=null). Any thread.
class NullAudioOutputSink : public AudioOutputSink {
 public:
  AudioStatus open(uint32_t sampleRate, uint32_t channels) override {
    (void)sampleRate;
    (void)channels;
    return kAudioStatusOk;
  }
  void write(const int16_t* samples, size_t frames, double startTime) override {
    (void)samples;
    (void)frames;
    (void)startTime;
  }
};

}  // namespace platform
