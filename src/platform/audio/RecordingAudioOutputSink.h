#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioOutputQueue.h"
#include "platform/audio/AudioOutputSink.h"

namespace platform {

// An output for tests: it keeps what each queue was given (the enqueued buffers with their
// packet descriptions) and what it played (the samples and when they started on
// Clock::current(), so a virtual clock drives it). One recording may serve every queue made
// while it is installed. Any thread.
//
//   auto recording = std::make_shared<RecordingAudioOutputSink>();
//   AudioOutputQueue::setSinkFactory(recording->factory());
class RecordingAudioOutputSink : public AudioOutputSink,
                                 public std::enable_shared_from_this<RecordingAudioOutputSink> {
 public:
  struct Buffer {
    std::string bytes;
    std::vector<AudioStreamPacketDescription> descriptions;
  };
  struct Write {
    double startTime = 0;
    size_t frames = 0;
  };

  // Makes queues write here.
  AudioOutputQueue::SinkFactory factory();

  AudioStatus open(uint32_t sampleRate, uint32_t channels) override;
  void write(const int16_t* samples, size_t frames, double startTime) override;
  void discard(double time) override;
  void bufferEnqueued(const uint8_t* bytes, uint32_t byteSize, uint32_t packetCount,
                      const AudioStreamPacketDescription* descriptions) override;
  void close() override;

  std::vector<Buffer> buffers() const;
  std::vector<Write> writes() const;
  // Frames written in all, and the frames that played before the last discard cut them off.
  size_t framesWritten() const;
  size_t framesPlayed() const;
  std::vector<double> discards() const;
  int opens() const;
  int closes() const;
  uint32_t sampleRate() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Buffer> buffers_;
  std::vector<Write> writes_;
  std::vector<double> discards_;
  int opens_ = 0;
  int closes_ = 0;
  uint32_t sampleRate_ = 0;
};

}  // namespace platform
