#pragma once

#include <cstdint>
#include <memory>

#include "platform/audio/AudioInputQueue.h"

namespace platform {

// An input queue on the default microphone through SDL2. SDL converts the device's audio to the
// asked format; its audio thread is the queue's thread. Control calls on one thread.
class SdlAudioInputQueue : public AudioInputQueue {
 public:
  // nullptr with kAudioStatusNoDevice when SDL has no capture device to open, or
  // kAudioStatusUnsupportedFormat for a format other than 16-bit mono.
  static std::shared_ptr<SdlAudioInputQueue> create(const AudioFormat& format,
                                                    InputCallback callback, AudioStatus& status);
  ~SdlAudioInputQueue() override;

  // False when SDL's audio cannot start or it knows of no capture device; true when it has one,
  // or cannot tell (a sound server that lists none up front).
  static bool hasDevice();

  // SDL stops a device that was unplugged or whose sound server went away.
  bool isDeviceLost() const override;

 protected:
  AudioStatus startSource() override;
  void stopSource() override;

 private:
  SdlAudioInputQueue(const AudioFormat& format, InputCallback callback);
  static void onAudio(void* context, uint8_t* stream, int length);

  uint32_t device_ = 0;
};

}  // namespace platform
