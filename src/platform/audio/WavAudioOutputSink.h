#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/audio/AudioOutputSink.h"

namespace platform {

// An output into a WAV file (ZUB_AUDIO_OUTPUT=file.wav): the file holds everything the process
// played, one playback after another, and is rewritten (atomically) when each playback's queue
// is disposed of. The file takes the layout of the first playback; later audio of another
// sample rate or channel count is converted to it. What an immediate stop drops is not kept.
// Called on one output queue's thread at a time.
class WavAudioOutputSink : public AudioOutputSink {
 public:
  explicit WavAudioOutputSink(std::filesystem::path path);

  AudioStatus open(uint32_t sampleRate, uint32_t channels) override;
  void write(const int16_t* samples, size_t frames, double startTime) override;
  void discard(double time) override;
  void close() override;

 private:
  std::filesystem::path path_;
  uint32_t sampleRate_ = 0;
  uint32_t channels_ = 0;
  double startTime_ = -1;         // when the first sample of this playback plays
  std::vector<int16_t> samples_;  // this playback's, converted to the file's layout
};

}  // namespace platform
