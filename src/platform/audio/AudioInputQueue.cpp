/*
 * Turns a source's stream of captured bytes into buffers of one fixed size and passes them to a
 * callback, measuring their level on the way. A source calls deliver(), which gathers bytes until
 * a buffer is full, and handOver() then meters it and runs the callback. deliveryMutex_ keeps
 * callbacks one at a time and guards the partly filled buffer, while mutex_ guards the buffer
 * table and the level and is not held during a callback. Buffers must be allocated and enqueued
 * before audio gets through.
 */
#include "platform/audio/AudioInputQueue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/Log.h"
#include "platform/audio/SdlAudioInputQueue.h"
#include "platform/audio/WavAudioInputQueue.h"

namespace platform {
namespace {

std::mutex gFactoryMutex;
AudioInputQueue::Factory gFactory;

}  // namespace

std::shared_ptr<AudioInputQueue> AudioInputQueue::newInput(const AudioFormat& format,
                                                           InputCallback callback,
                                                           AudioStatus& status) {
  Factory factory;
  {
    std::lock_guard lock(gFactoryMutex);
    // The factory is copied and then called without the lock, so it may itself call setFactory()
    // or hasInput() without blocking on gFactoryMutex.
    factory = gFactory;
  }
  if (factory) return factory(format, std::move(callback), status);
  const char* file = std::getenv("ZUB_AUDIO_INPUT");
  if (file != nullptr && *file != '\0') {
    return WavAudioInputQueue::create(file, WavAudioInputQueue::Pacing::Clock, format,
                                      std::move(callback), status);
  }
  return SdlAudioInputQueue::create(format, std::move(callback), status);
}

void AudioInputQueue::setFactory(Factory factory) {
  std::lock_guard lock(gFactoryMutex);
  gFactory = std::move(factory);
}

bool AudioInputQueue::hasInput() {
  {
    std::lock_guard lock(gFactoryMutex);
    if (gFactory) return true;
  }
  const char* file = std::getenv("ZUB_AUDIO_INPUT");
  if (file != nullptr && *file != '\0') return true;
  return SdlAudioInputQueue::hasDevice();
}

AudioInputQueue::AudioInputQueue(const AudioFormat& format, InputCallback callback)
    : format_(format), callback_(std::move(callback)) {}

AudioInputQueue::~AudioInputQueue() = default;

AudioStatus AudioInputQueue::streamDescription(AudioFormat& out) const {
  out = format_;
  return kAudioStatusOk;
}

AudioStatus AudioInputQueue::allocateBuffer(int index, size_t byteSize) {
  if (index < 0 || index >= kBufferCount) return kAudioStatusInvalidState;
  if (byteSize == 0 || byteSize > kMaxBufferSize) return kAudioStatusInvalidParameter;
  std::lock_guard lock(mutex_);
  if (disposed_ || sizes_[index] != 0) return kAudioStatusInvalidState;
  // Only the size is recorded; no memory is set aside. A slot keeps its size until dispose(), so
  // allocating the same index twice fails.
  sizes_[index] = byteSize;
  return kAudioStatusOk;
}

AudioStatus AudioInputQueue::enqueueBuffer(int index) {
  if (index < 0 || index >= kBufferCount) return kAudioStatusInvalidState;
  std::lock_guard lock(mutex_);
  if (disposed_ || sizes_[index] == 0) return kAudioStatusInvalidState;
  // The mark stays set until dispose(): handing audio over does not use it up, so enqueuing once
  // per buffer is enough.
  enqueued_[index] = true;
  return kAudioStatusOk;
}

AudioStatus AudioInputQueue::setLevelMetering(bool enabled) {
  std::lock_guard lock(mutex_);
  if (disposed_) return kAudioStatusInvalidState;
  metering_ = enabled;
  return kAudioStatusOk;
}

size_t AudioInputQueue::bufferSize() const {
  std::lock_guard lock(mutex_);
  // The lowest allocated index decides, whatever the order of allocation.
  for (size_t size : sizes_) {
    if (size != 0) return size;
  }
  return 0;
}

AudioStatus AudioInputQueue::start() {
  {
    std::lock_guard lock(mutex_);
    if (disposed_) return kAudioStatusInvalidState;
  }
  if (running_.load()) return kAudioStatusOk;
  // mutex_ is free by now, because the source's thread may call deliver(), which takes it, before
  // startSource() returns. After a failure running_ stays false and start() can be tried again.
  AudioStatus status = startSource();
  if (status == kAudioStatusOk) running_.store(true);
  return status;
}

AudioStatus AudioInputQueue::flush() {
  std::lock_guard delivery(deliveryMutex_);
  if (!pending_.empty()) {
    std::vector<uint8_t> partial;
    // The bytes are taken out first, so audio that follows begins a new buffer. The callback may
    // get fewer bytes than bufferSize() here.
    partial.swap(pending_);
    handOver(partial.data(), partial.size());
  }
  return kAudioStatusOk;
}

AudioStatus AudioInputQueue::stop() {
  if (running_.exchange(false)) stopSource();
  return kAudioStatusOk;
}

AudioStatus AudioInputQueue::dispose() {
  // This comes before the lock: stopSource() joins the source's thread, which may itself be
  // waiting for mutex_ inside deliver().
  stop();
  std::lock_guard lock(mutex_);
  disposed_ = true;
  sizes_.fill(0);
  enqueued_.fill(false);
  return kAudioStatusOk;
}

AudioStatus AudioInputQueue::currentLevel(LevelMeter& out) const {
  std::lock_guard lock(mutex_);
  if (!metering_) return kAudioStatusInvalidState;
  out = level_;
  return kAudioStatusOk;
}

void AudioInputQueue::deliver(const uint8_t* bytes, size_t length) {
  const size_t size = bufferSize();
  if (size == 0 || length == 0 || deviceLost_.load()) return;
  std::lock_guard delivery(deliveryMutex_);
  while (length > 0) {
    // With buffers of 640 bytes, a delivery of 1000 hands over 640 directly and keeps 360. A
    // following 500 gives 280 to complete that buffer and leaves 220 pending.
    size_t take = std::min(length, size - pending_.size());
    if (pending_.empty() && take == size) {
      handOver(bytes, size);  // a whole buffer straight from the source
    } else {
      pending_.insert(pending_.end(), bytes, bytes + take);
      if (pending_.size() == size) {
        handOver(pending_.data(), pending_.size());
        pending_.clear();
      }
    }
    bytes += take;
    length -= take;
  }
}

void AudioInputQueue::handOver(const uint8_t* bytes, size_t length) {
  bool haveBuffer;
  {
    std::lock_guard lock(mutex_);
    haveBuffer = std::find(enqueued_.begin(), enqueued_.end(), true) != enqueued_.end();
    // The level is stored before the callback runs, so the callback can read the level of its own
    // buffer. Samples 16384 and -16384 give an average and a peak of 0.5.
    if (haveBuffer && metering_) {
      double sum = 0;
      int peak = 0;
      const size_t samples = length / 2;
      for (size_t i = 0; i < samples; ++i) {
        int16_t s;
        std::memcpy(&s, bytes + 2 * i, 2);
        sum += static_cast<double>(s) * s;
        // Widening to int lets -32768 have a magnitude, which yields a peak of exactly 1.0.
        peak = std::max(peak, std::abs(static_cast<int>(s)));
      }
      level_.averagePower =
          samples == 0 ? 0.0f : static_cast<float>(std::sqrt(sum / samples) / 32768.0);
      level_.peakPower = static_cast<float>(peak / 32768.0);
    }
  }
  // Without an enqueued buffer a real queue has nowhere to record: the audio is not captured.
  if (haveBuffer && callback_) callback_(bytes, length);
}

}  // namespace platform
