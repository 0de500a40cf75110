#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/SerialQueue.h"
#include "platform/audio/AudioInputQueue.h"

namespace platform {

// An input queue for tests: it delivers the bytes it is given, on its own serial queue, while it
// runs, and fails at a chosen step with a chosen status. Control calls on one thread.
//
//   AudioInputQueue::setFactory(FakeAudioInputQueue::factory(
//       FakeAudioInputQueue::Failure{FakeAudioInputQueue::Step::Start, -66681}));
class FakeAudioInputQueue : public AudioInputQueue {
 public:
  enum class Step {
    NewInput,
    StreamDescription,
    AllocateBuffer,
    EnqueueBuffer,
    LevelMetering,
    Start
  };
  struct Failure {
    Step step;
    AudioStatus status;
    int bufferIndex = 0;  // for AllocateBuffer and EnqueueBuffer
  };

  // A factory that makes fake queues failing as told; `made` hears of each queue made.
  static Factory factory(std::optional<Failure> failure = std::nullopt,
                         std::function<void(std::shared_ptr<FakeAudioInputQueue>)> made = {});

  ~FakeAudioInputQueue() override;

  // Delivers `bytes` on the queue's thread when it runs (dropped when it does not).
  void push(std::vector<uint8_t> bytes);
  // Waits until everything pushed so far has been handled.
  void waitUntilIdle();
  // The device goes away, as an unplugged microphone does.
  void loseDevice() { markDeviceLost(); }

  AudioStatus streamDescription(AudioFormat& out) const override;
  AudioStatus allocateBuffer(int index, size_t byteSize) override;
  AudioStatus enqueueBuffer(int index) override;
  AudioStatus setLevelMetering(bool enabled) override;

 protected:
  AudioStatus startSource() override;
  void stopSource() override { queue_->waitUntilIdle(); }

 private:
  FakeAudioInputQueue(const AudioFormat& format, InputCallback callback,
                      std::optional<Failure> failure);
  AudioStatus failureAt(Step step, int index = 0) const;

  std::optional<Failure> failure_;
  std::shared_ptr<SerialQueue> queue_ = SerialQueue::create("fake-audio-input");
};

}  // namespace platform
