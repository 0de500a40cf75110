#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/SerialQueue.h"
#include "platform/Task.h"
#include "platform/audio/AudioInputQueue.h"

namespace platform {

// An input queue that plays a WAV file into its buffers instead of recording the microphone.
// Paced by Clock::current() (one buffer each buffer duration: real time in the program, virtual
// time in tests), or fast (each buffer right after the previous callback returned) until the end
// of the file. After the end it goes on with digital silence, paced, until stopped. The callback
// runs on the queue's own serial queue. The file must match the asked format (16-bit mono at its
// sample rate). Control calls on one thread (the main loop).
class WavAudioInputQueue : public AudioInputQueue {
 public:
  enum class Pacing { Clock, Fast };

  static std::shared_ptr<WavAudioInputQueue> create(const std::filesystem::path& file,
                                                    Pacing pacing, const AudioFormat& format,
                                                    InputCallback callback, AudioStatus& status);
  // The same from samples in memory.
  static std::shared_ptr<WavAudioInputQueue> create(std::vector<int16_t> samples, Pacing pacing,
                                                    const AudioFormat& format,
                                                    InputCallback callback, AudioStatus& status);
  // A factory for AudioInputQueue::setFactory that plays `file`.
  static Factory factory(std::filesystem::path file, Pacing pacing);

  ~WavAudioInputQueue() override;

  // True once every sample of the file has been delivered.
  bool reachedEndOfFile() const { return endOfFile_.load(); }

 protected:
  AudioStatus startSource() override;
  void stopSource() override;

 private:
  WavAudioInputQueue(std::vector<int16_t> samples, Pacing pacing, const AudioFormat& format,
                     InputCallback callback);
  void deliverNext();
  void scheduleNext();
  double period() const;

  const std::vector<int16_t> samples_;
  const Pacing pacing_;
  std::mutex mutex_;
  std::shared_ptr<SerialQueue> queue_;
  TaskHandle pendingCall_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> endOfFile_{false};
  // Touched on the queue only.
  size_t position_ = 0;  // samples delivered
  double pacedStart_ = 0;
  uint64_t pacedCount_ = 0;
  std::vector<uint8_t> buffer_;
};

}  // namespace platform
