#pragma once

#include <mutex>
#include <string>

namespace platform {

// The process's audio session: what the program means to do with audio and whether it is active.
// A stand-in with no effect on the machine's audio; it keeps what callers set so that they can
// read it back. Any thread.
class AudioSession {
 public:
  static constexpr const char* kCategoryRecord = "Record";
  static constexpr const char* kCategoryPlayback = "Playback";

  static AudioSession& shared();

  bool setCategory(const std::string& category);
  std::string category() const;
  bool setPreferredSampleRate(double rate);
  double preferredSampleRate() const;
  bool setPreferredIOBufferDuration(double seconds);
  double preferredIOBufferDuration() const;
  // `notifyOthersOnDeactivation`: other audio hears that it may resume.
  bool setActive(bool active, bool notifyOthersOnDeactivation = false);
  bool isActive() const;

 private:
  mutable std::mutex mutex_;
  std::string category_ = "SoloAmbient";
  double preferredSampleRate_ = 0;
  double preferredIOBufferDuration_ = 0;
  bool active_ = false;
};

}  // namespace platform
