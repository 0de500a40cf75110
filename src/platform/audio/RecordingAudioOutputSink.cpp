/*
 * Records what output queues do with their sink so that tests can inspect it later. The factory
 * gives each queue its own forwarder, and all of them feed the one recording, whose lists and
 * counters therefore add up over the queues. Queue threads write and test threads read under one
 * mutex, and the list getters return copies that stay stable while playing goes on.
 */
#include "platform/audio/RecordingAudioOutputSink.h"

#include <algorithm>

namespace platform {
namespace {

// A sink of one queue that hands everything to the shared recording.
class Forwarder : public AudioOutputSink {
 public:
  explicit Forwarder(std::shared_ptr<RecordingAudioOutputSink> target)
      : target_(std::move(target)) {}
  AudioStatus open(uint32_t sampleRate, uint32_t channels) override {
    return target_->open(sampleRate, channels);
  }
  void write(const int16_t* samples, size_t frames, double startTime) override {
    target_->write(samples, frames, startTime);
  }
  void discard(double time) override { target_->discard(time); }
  void bufferEnqueued(const uint8_t* bytes, uint32_t byteSize, uint32_t packetCount,
                      const AudioStreamPacketDescription* descriptions) override {
    target_->bufferEnqueued(bytes, byteSize, packetCount, descriptions);
  }
  void close() override { target_->close(); }

 private:
  std::shared_ptr<RecordingAudioOutputSink> target_;
};

}  // namespace

AudioOutputQueue::SinkFactory RecordingAudioOutputSink::factory() {
  // Needs the recording to be held by a shared_ptr already, otherwise shared_from_this throws. The
  // captured pointer keeps the recording alive as long as the factory or a forwarder exists.
  return [self = shared_from_this()]() -> std::shared_ptr<AudioOutputSink> {
    return std::make_shared<Forwarder>(self);
  };
}

AudioStatus RecordingAudioOutputSink::open(uint32_t sampleRate, uint32_t /*channels*/) {
  std::lock_guard lock(mutex_);
  ++opens_;
  // The latest open sets the rate that framesPlayed applies to every write.
  sampleRate_ = sampleRate;
  return kAudioStatusOk;
}

void RecordingAudioOutputSink::write(const int16_t* /*samples*/, size_t frames, double startTime) {
  std::lock_guard lock(mutex_);
  // Only the start time and length are kept; the samples themselves are not.
  writes_.push_back({startTime, frames});
}

void RecordingAudioOutputSink::discard(double time) {
  std::lock_guard lock(mutex_);
  discards_.push_back(time);
}

void RecordingAudioOutputSink::bufferEnqueued(const uint8_t* bytes, uint32_t byteSize,
                                              uint32_t packetCount,
                                              const AudioStreamPacketDescription* descriptions) {
  std::lock_guard lock(mutex_);
  Buffer buffer;
  // Copied at once, because the queue's owner may refill the buffer after it is given back.
  buffer.bytes.assign(reinterpret_cast<const char*>(bytes), byteSize);
  buffer.descriptions.assign(descriptions, descriptions + packetCount);
  buffers_.push_back(std::move(buffer));
}

void RecordingAudioOutputSink::close() {
  std::lock_guard lock(mutex_);
  ++closes_;
}

std::vector<RecordingAudioOutputSink::Buffer> RecordingAudioOutputSink::buffers() const {
  std::lock_guard lock(mutex_);
  return buffers_;
}

std::vector<RecordingAudioOutputSink::Write> RecordingAudioOutputSink::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

size_t RecordingAudioOutputSink::framesWritten() const {
  std::lock_guard lock(mutex_);
  size_t total = 0;
  for (const Write& w : writes_) total += w.frames;
  return total;
}

size_t RecordingAudioOutputSink::framesPlayed() const {
  std::lock_guard lock(mutex_);
  // Without a rate, set by open, a cut time cannot be turned into frames.
  if (sampleRate_ == 0) return 0;
  size_t total = 0;
  for (const Write& w : writes_) {
    size_t frames = w.frames;
    for (double cut : discards_) {
      // A cut at or before the start leaves nothing of the write; a later one keeps the part
      // before it, and the smallest result over all cuts counts. At 44100 Hz, a write of 44100
      // frames starting at 1.0 and cut at 1.5 keeps 22050. Adding 0.5 rounds to the nearest frame,
      // since the cast alone would drop a whole frame on a tiny floating-point error.
      if (cut <= w.startTime) {
        frames = 0;
      } else {
        frames = std::min(frames, static_cast<size_t>((cut - w.startTime) * sampleRate_ + 0.5));
      }
    }
    total += frames;
  }
  return total;
}

std::vector<double> RecordingAudioOutputSink::discards() const {
  std::lock_guard lock(mutex_);
  return discards_;
}

int RecordingAudioOutputSink::opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

int RecordingAudioOutputSink::closes() const {
  std::lock_guard lock(mutex_);
  return closes_;
}

uint32_t RecordingAudioOutputSink::sampleRate() const {
  std::lock_guard lock(mutex_);
  return sampleRate_;
}

}  // namespace platform
