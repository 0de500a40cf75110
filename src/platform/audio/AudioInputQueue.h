#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/AudioFormat.h"
#include "platform/audio/AudioStatus.h"

namespace platform {

// An input audio queue: it records 16-bit PCM into fixed-size buffers and hands each filled
// buffer to its callback on the queue's own thread. The process's audio input decides where the
// audio comes from (newInput): the default microphone, a WAV file named by ZUB_AUDIO_INPUT, or
// what a test installed.
//
//   AudioStatus status = 0;
//   auto queue = AudioInputQueue::newInput(format, [](const uint8_t* b, size_t n) {...}, status);
//   for (int i = 0; i < 3; ++i) { queue->allocateBuffer(i, 640); queue->enqueueBuffer(i); }
//   queue->setLevelMetering(true);
//   queue->start();
//   ...
//   queue->flush(); queue->stop(); queue->dispose();   // no callback runs after stop() returns
//
// Every step returns a status (0 on success). start, flush, stop and dispose are called on one
// control thread (the main loop); stop waits for a callback under way and joins the queue's
// thread, so the callback must never wait for the control thread.
class AudioInputQueue {
 public:
  static constexpr int kBufferCount = 3;
  static constexpr size_t kMaxBufferSize = 327680;

  using InputCallback = std::function<void(const uint8_t* bytes, size_t length)>;
  using Factory = std::function<std::shared_ptr<AudioInputQueue>(
      const AudioFormat& format, InputCallback callback, AudioStatus& status)>;

  struct LevelMeter {
    float averagePower = 0;  // RMS amplitude of the last buffer / 32768
    float peakPower = 0;     // largest magnitude of the last buffer / 32768
  };

  // A new queue for `format` from the process's audio input; nullptr with a non-zero `status`
  // when none can be made.
  static std::shared_ptr<AudioInputQueue> newInput(const AudioFormat& format,
                                                   InputCallback callback, AudioStatus& status);
  // Replaces how queues are made for the whole process (tests, tools); nullptr restores the
  // default: the WAV file of ZUB_AUDIO_INPUT when set, else the microphone.
  static void setFactory(Factory factory);
  // False when newInput is sure to fail for want of a device: no installed factory, no
  // ZUB_AUDIO_INPUT, and SDL knows of no capture device. True when in doubt.
  static bool hasInput();

  virtual ~AudioInputQueue();
  AudioInputQueue(const AudioInputQueue&) = delete;
  AudioInputQueue& operator=(const AudioInputQueue&) = delete;

  virtual AudioStatus streamDescription(AudioFormat& out) const;
  virtual AudioStatus allocateBuffer(int index, size_t byteSize);
  virtual AudioStatus enqueueBuffer(int index);
  virtual AudioStatus setLevelMetering(bool enabled);
  virtual AudioStatus start();
  // Hands a partly filled buffer to the callback (from the calling thread, never at the same
  // time as another callback).
  virtual AudioStatus flush();
  // Stops recording; returns once the queue's thread has ended.
  virtual AudioStatus stop();
  // Stops and lets go of the buffers; the queue cannot be started again.
  virtual AudioStatus dispose();
  virtual AudioStatus currentLevel(LevelMeter& out) const;

  bool isRunning() const { return running_.load(); }
  // True once the device of a running queue has gone (unplugged, or its driver stopped): it
  // delivers nothing more. Read on the control thread.
  virtual bool isDeviceLost() const { return deviceLost_.load(); }

 protected:
  AudioInputQueue(const AudioFormat& format, InputCallback callback);

  // The source begins producing audio and calls deliver() from its own thread.
  virtual AudioStatus startSource() = 0;
  // The source stops producing and joins its thread; deliver() is not called after it returns.
  virtual void stopSource() = 0;
  // Size of the buffers the queue fills (the first allocated one), 0 before any.
  size_t bufferSize() const;
  // Adds captured bytes: every filled buffer goes to the callback while a buffer is enqueued.
  void deliver(const uint8_t* bytes, size_t length);
  // The source's device has gone (any thread).
  void markDeviceLost() { deviceLost_.store(true); }

  const AudioFormat format_;

 private:
  void handOver(const uint8_t* bytes, size_t length);

  InputCallback callback_;
  mutable std::mutex mutex_;  // buffers, metering
  std::array<size_t, kBufferCount> sizes_{};
  std::array<bool, kBufferCount> enqueued_{};
  bool metering_ = false;
  bool disposed_ = false;
  LevelMeter level_;
  std::atomic<bool> running_{false};
  std::atomic<bool> deviceLost_{false};
  std::mutex deliveryMutex_;  // one callback at a time; the partly filled buffer
  std::vector<uint8_t> pending_;
};

}  // namespace platform
