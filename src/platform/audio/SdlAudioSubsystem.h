#pragma once

namespace platform {

// SDL's audio subsystem, shared by the microphone and speaker queues. Any thread.
class SdlAudioSubsystem {
 public:
  // Starts the subsystem on the first call; later calls give the first call's result. It stays
  // up for the life of the process.
  static bool start();
};

}  // namespace platform
