#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/audio/AudioFileStream.h"
#include "platform/audio/AudioStatus.h"

namespace platform {

// Where an output audio queue's decoded sound goes: the speakers, a WAV file, nowhere, or a
// recording that a test reads. The queue calls it on its own thread, one call at a time: open
// once, then writes in playing order, each with the time (Clock::current()) at which its first
// sample starts to play; discard when an immediate stop drops what has not played by then; close
// once at the end.
class AudioOutputSink {
 public:
  virtual ~AudioOutputSink() = default;

  // The layout of the samples that follow: 16-bit signed, interleaved. 0 when it can play them.
  virtual AudioStatus open(uint32_t sampleRate, uint32_t channels) = 0;
  virtual void write(const int16_t* samples, size_t frames, double startTime) = 0;
  // Drops the samples that would play at or after `time`.
  virtual void discard(double time) { (void)time; }
  // A buffer as the queue's owner enqueued it, before it is decoded.
  virtual void bufferEnqueued(const uint8_t* bytes, uint32_t byteSize, uint32_t packetCount,
                              const AudioStreamPacketDescription* descriptions) {
    (void)bytes;
    (void)byteSize;
    (void)packetCount;
    (void)descriptions;
  }
  // The queue is disposed of: nothing more is written.
  virtual void close() {}
};

}  // namespace platform
