/*
 * Feeds pushed bytes to the input callback from a serial queue and can make one chosen step fail.
 * Each overridden step first asks failureAt, and goes on to the real base-class behaviour only
 * when that answers 0. Pushed data and the control calls meet in the running state, which is
 * checked when a push is handled.
 */
#include "platform/audio/FakeAudioInputQueue.h"

namespace platform {

AudioInputQueue::Factory FakeAudioInputQueue::factory(
    std::optional<Failure> failure,
    std::function<void(std::shared_ptr<FakeAudioInputQueue>)> made) {
  return [failure, made](const AudioFormat& format, InputCallback callback,
                         AudioStatus& status) -> std::shared_ptr<AudioInputQueue> {
    if (failure && failure->step == Step::NewInput) {
      status = failure->status;
      return nullptr;
    }
    status = kAudioStatusOk;
    std::shared_ptr<FakeAudioInputQueue> queue(
        new FakeAudioInputQueue(format, std::move(callback), failure));
    // The hook sees the queue before the caller does and may keep its shared pointer, which then
    // prolongs the queue's life.
    if (made) made(queue);
    return queue;
  };
}

FakeAudioInputQueue::FakeAudioInputQueue(const AudioFormat& format, InputCallback callback,
                                         std::optional<Failure> failure)
    : AudioInputQueue(format, std::move(callback)), failure_(failure) {}

FakeAudioInputQueue::~FakeAudioInputQueue() {
  stop();
  // Queued pushes hold a plain `this`, so the thread has to end while the members still exist. It
  // comes after stop(), because stopSource still uses queue_.
  queue_.reset();  // joins the thread after what is queued
}

void FakeAudioInputQueue::push(std::vector<uint8_t> bytes) {
  queue_->async([this, bytes = std::move(bytes)] {
    // Tested on the serial queue, so bytes pushed before a stop but handled after it are dropped.
    if (isRunning()) deliver(bytes.data(), bytes.size());
  });
}

void FakeAudioInputQueue::waitUntilIdle() { queue_->waitUntilIdle(); }

AudioStatus FakeAudioInputQueue::failureAt(Step step, int index) const {
  // The index matters only for the two buffer steps. With EnqueueBuffer, status -66681 and
  // bufferIndex 2, enqueueBuffer(1) goes through and enqueueBuffer(2) returns -66681; a Start
  // failure applies whatever the index.
  if (failure_ && failure_->step == step &&
      ((step != Step::AllocateBuffer && step != Step::EnqueueBuffer) ||
       failure_->bufferIndex == index)) {
    return failure_->status;
  }
  return kAudioStatusOk;
}

AudioStatus FakeAudioInputQueue::streamDescription(AudioFormat& out) const {
  if (AudioStatus s = failureAt(Step::StreamDescription)) return s;
  return AudioInputQueue::streamDescription(out);
}

AudioStatus FakeAudioInputQueue::allocateBuffer(int index, size_t byteSize) {
  if (AudioStatus s = failureAt(Step::AllocateBuffer, index)) return s;
  return AudioInputQueue::allocateBuffer(index, byteSize);
}

AudioStatus FakeAudioInputQueue::enqueueBuffer(int index) {
  if (AudioStatus s = failureAt(Step::EnqueueBuffer, index)) return s;
  return AudioInputQueue::enqueueBuffer(index);
}

AudioStatus FakeAudioInputQueue::setLevelMetering(bool enabled) {
  if (AudioStatus s = failureAt(Step::LevelMetering)) return s;
  return AudioInputQueue::setLevelMetering(enabled);
}

AudioStatus FakeAudioInputQueue::startSource() { return failureAt(Step::Start); }

}  // namespace platform
