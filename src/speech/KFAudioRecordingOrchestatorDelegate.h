#pragma once

#include <cstdint>

#include "platform/Error.h"

// Hears what the audio recorder does. didRecordAudio runs on the input queue's thread; every
// other method on the main loop.
class KFAudioRecordingOrchestatorDelegate {
 public:
  virtual ~KFAudioRecordingOrchestatorDelegate() = default;
  virtual void didReadyForRecording() = 0;
  virtual void didStartRecording() = 0;
  virtual void didRecordAudio(const void* bytes, uint64_t length) = 0;
  virtual void didStopRecording() = 0;
  virtual void didDetectSoundLevelChange(double level) = 0;
  virtual void didHaveError(const platform::Error& error) = 0;
};
