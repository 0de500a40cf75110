#pragma once

#include <cstdint>
#include <vector>

#include "platform/Error.h"
#include "platform/ServerTrust.h"

// Hears how a spoken request goes. Every method is called on the main loop.
class KFSpeechClientDelegate {
 public:
  virtual ~KFSpeechClientDelegate() = default;

  // The recorder has made its input queue (also after a failed attempt).
  virtual void didReadyForRecording() = 0;
  virtual void didStartRecording() = 0;
  // The PCM of one captured buffer that was saved and streamed.
  virtual void didReceiveBuffer(const std::vector<uint8_t>& pcm) = 0;
  // The input level, 0 to 1.
  virtual void didDetectSoundLevelChange(double level) = 0;
  // Recording stopped before the detector ended the speech.
  virtual void didStopRecording() = 0;
  // Recording stopped after the detector ended the speech.
  virtual void didStopRecordingByEndpointer() = 0;
  // An error of the speech library's domain.
  virtual void didHaveError(const platform::Error& error) = 0;
  // No speech began in time; the client goes on recording.
  virtual void onNoSpeechTimeout() = 0;
  // Speech went on too long; the client has already stopped listening.
  virtual void onMaxSpeechTimeout() = 0;
  // Optional: a TLS server that passed verification. Returning false refuses it; nothing can
  // make an unverified server acceptable.
  virtual bool allowRequestForURLConnection(const platform::ServerTrust& trust) {
    (void)trust;
    return true;
  }
};
