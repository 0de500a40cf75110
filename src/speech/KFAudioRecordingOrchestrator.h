#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/Timer.h"
#include "platform/audio/AudioInputQueue.h"
#include "speech/AudioStreamBasicDescription.h"
#include "speech/KFAudioRecordingOrchestatorDelegate.h"

// Records the microphone for one spoken request: sets up the audio session, runs an input queue
// of three buffers whose filled buffers reach the delegate on the queue's thread, meters the
// level every buffer duration on the main loop, and reports to its delegate (held weakly).
//
//   auto recorder = KFAudioRecordingOrchestrator::create(format, 0.02);
//   recorder->setDelegate(client);
//   recorder->startRecording();   // didReadyForRecording, then didStartRecording
//   recorder->stopRecording();    // no didRecordAudio after this returns; didStopRecording
//
// Main loop only, except the input callback. One recording per recorder.
class KFAudioRecordingOrchestrator
    : public std::enable_shared_from_this<KFAudioRecordingOrchestrator> {
 public:
  static constexpr uint64_t kMaxBufferSize = 0x50000;

  // nullptr when the duration is not above 0.
  static std::shared_ptr<KFAudioRecordingOrchestrator> create(
      const AudioStreamBasicDescription& format, double bufferDuration);
  ~KFAudioRecordingOrchestrator();

  std::weak_ptr<KFAudioRecordingOrchestatorDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<KFAudioRecordingOrchestatorDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // Sample rate x bytes per packet x duration, truncated, at most 327680; 0 for a format without
  // a fixed packet size, which startRecording() refuses (1002, "AudioQueueNewInput").
  uint64_t bufferSizeForDuration(double seconds) const;

  // Session, queue, didReadyForRecording, start, metering, didStartRecording. A set-up error is
  // reported (1002) and the queue is then not started; a failed start is reported (1002).
  void startRecording();
  // Flush, stop (joining the queue's thread), dispose, session off, didStopRecording.
  void stopRecording();

  // The level: average power x 12, at most 1.
  double soundLevel() const;
  // The metering timer's action: reports a level change; reports a device that has gone while
  // recording as an error (1002, once).
  void checkSoundLevelChanges();

  const AudioStreamBasicDescription& audioStreamFormat() const { return mAudioStreamFormat; }
  bool isRecording() const { return mAudioInputQueue != nullptr && started_; }

 private:
  KFAudioRecordingOrchestrator(const AudioStreamBasicDescription& format, double bufferDuration);
  void setUpAudioSession();
  bool createInputAudioQueue();
  void startSoundLevelTimer();
  void stopSoundLevelTimer();
  void reportError(const platform::Error& error);
  void handleInput(const uint8_t* bytes, size_t length);

  AudioStreamBasicDescription mAudioStreamFormat;
  uint64_t mBufferSize = 0;
  double mPreferredBufferDuration = 0;
  std::shared_ptr<platform::AudioInputQueue> mAudioInputQueue;
  double mSoundLevel = 0;
  std::shared_ptr<platform::Timer> mSoundLevelTimer;
  std::weak_ptr<KFAudioRecordingOrchestatorDelegate> delegate_;
  bool started_ = false;
  bool stopped_ = false;
  bool deviceLostReported_ = false;
};
