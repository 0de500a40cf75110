#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/SerialQueue.h"
#include "platform/audio/AudioFileStream.h"
#include "platform/audio/AudioFormat.h"
#include "platform/audio/AudioOutputSink.h"
#include "platform/audio/AudioStatus.h"
#include "platform/audio/Mp3Decoder.h"

namespace platform {

// One buffer of an output queue: its owner fills `audioData` (up to its capacity) and sets
// `audioDataByteSize` before enqueuing it; the queue gives it back through the output callback
// once it has played. Made only by AudioOutputQueue::allocateBuffer.
struct AudioQueueBuffer {
  std::vector<uint8_t> audioData;  // the capacity, fixed at allocation
  uint32_t audioDataByteSize = 0;
  uint32_t audioDataBytesCapacity() const { return static_cast<uint32_t>(audioData.size()); }
};

// An output audio queue of MP3 packets: the owner fills buffers with packets and enqueues them
// with their packet descriptions; the queue decodes them (libmpg123) and plays them in order
// through the process's audio output, and gives each buffer back, through the output callback on
// the queue's own thread, once it has played. The running-state listener hears, on the same
// thread, when the queue starts and when it has stopped.
//
// Playing time follows Clock::current(): a buffer is given back when its audio has played (real
// time in the program, virtual time in tests). The output is chosen when the queue is made: the
// sink factory a test installed; else ZUB_AUDIO_OUTPUT ("null" discards, any other value names a
// WAV file that receives everything played by the process); else the speakers through SDL2.
//
//   AudioStatus status;
//   auto queue = AudioOutputQueue::newOutput(mp3Format, [](AudioOutputQueue&, AudioQueueBuffer* b)
//       { /* b is free again */ }, status);
//   AudioQueueBuffer* buffer = nullptr;
//   queue->allocateBuffer(131072, &buffer);
//   queue->addRunningListener([](AudioOutputQueue& q) { uint32_t r; q.isRunning(r); ... });
//   ... copy packets into buffer->audioData, set audioDataByteSize ...
//   queue->enqueueBuffer(buffer, packetCount, descriptions);
//   queue->start();
//   queue->stop(false);        // plays what is enqueued, then stops
//   queue->dispose(true);      // no callback runs once it returns
//
// Control calls from any thread. Callbacks never wait for another thread; dispose waits only
// for a callback already running (so a callback must not wait for the disposing thread).
class AudioOutputQueue : public std::enable_shared_from_this<AudioOutputQueue> {
 public:
  using OutputCallback = std::function<void(AudioOutputQueue& queue, AudioQueueBuffer* buffer)>;
  using RunningListener = std::function<void(AudioOutputQueue& queue)>;
  using SinkFactory = std::function<std::shared_ptr<AudioOutputSink>()>;

  static constexpr uint32_t kMaxBufferBytes = 1u << 22;

  // A queue for `format` (MP3 packets), its output opened; nullptr with
  // kAudioStatusUnsupportedFormat for another format, or the output's status when it cannot be
  // opened. An output without a device (no speakers) is replaced by one that discards the sound.
  static std::shared_ptr<AudioOutputQueue> newOutput(const AudioFormat& format,
                                                     OutputCallback callback, AudioStatus& status);
  // Replaces the process's audio output (tests, tools); nullptr restores the default.
  static void setSinkFactory(SinkFactory factory);
  // Called (on the thread making the queue) the first time an output has no device to open, after
  // which queues play into nothing; later misses are not reported again. Setting it (empty: a
  // warning in the log) starts the count afresh.
  static void setMissingDeviceHandler(std::function<void()> handler);

  ~AudioOutputQueue();
  AudioOutputQueue(const AudioOutputQueue&) = delete;
  AudioOutputQueue& operator=(const AudioOutputQueue&) = delete;

  // A new buffer of `capacity` bytes, owned by the queue; kAudioStatusInvalidParameter for 0 or
  // more than kMaxBufferBytes, kAudioStatusInvalidState after dispose.
  AudioStatus allocateBuffer(uint32_t capacity, AudioQueueBuffer** out);
  // Queues `buffer` to play after what is queued; the descriptions are copied. Fails with
  // kAudioQueueInvalidBuffer for a buffer of another queue, one already enqueued, or packet
  // descriptions that do not lie inside the data; kAudioQueueBufferEmpty for no data.
  AudioStatus enqueueBuffer(AudioQueueBuffer* buffer, uint32_t packetCount,
                            const AudioStreamPacketDescription* descriptions);
  // One listener; it replaces an earlier one.
  AudioStatus addRunningListener(RunningListener listener);
  // 1 while the queue plays (from start until it has stopped), else 0.
  AudioStatus isRunning(uint32_t& out) const;
  AudioStatus setMagicCookie(const std::vector<uint8_t>& cookie);
  // Starts playing what is enqueued, and what will be. Does nothing when running.
  AudioStatus start();
  // Lets everything enqueued be decoded (nothing is held back across buffers here).
  AudioStatus flush();
  // Immediate: stops at once, drops what has not played and gives back every buffer. Otherwise:
  // stops once everything enqueued has played. The listener hears the stop.
  AudioStatus stop(bool immediate);
  // Stops (at once, or after what is enqueued when not immediate, silently) and ends every
  // callback: none runs after it returns. The buffers stay valid until the queue is released.
  AudioStatus dispose(bool immediate);

 private:
  struct Entry {
    AudioQueueBuffer* buffer = nullptr;
    std::vector<AudioStreamPacketDescription> descriptions;
  };

  AudioOutputQueue(const AudioFormat& format, OutputCallback callback,
                   std::shared_ptr<AudioOutputSink> sink);
  // Queue thread: decodes what waits and hands it to the sink.
  void pump();
  void bufferPlayed(uint64_t generation, AudioQueueBuffer* buffer);
  void stopped();
  void giveBack(AudioQueueBuffer* buffer);
  void notifyListener();
  bool owns(const AudioQueueBuffer* buffer) const;

  const AudioFormat format_;
  const OutputCallback callback_;
  const std::shared_ptr<AudioOutputSink> sink_;
  std::shared_ptr<SerialQueue> thread_;

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<AudioQueueBuffer>> buffers_;
  std::vector<AudioQueueBuffer*> enqueued_;  // enqueued and not yet given back
  std::deque<Entry> waiting_;                // enqueued, not yet handed to the sink
  std::deque<AudioQueueBuffer*> playing_;    // handed to the sink, not yet played
  RunningListener listener_;
  bool running_ = false;
  bool stopping_ = false;  // stop after what is enqueued
  bool disposed_ = false;
  double playEnd_ = 0;       // when what was handed to the sink ends
  uint64_t generation_ = 0;  // changes at each immediate stop

  std::recursive_mutex callbackMutex_;  // held while a callback runs
  bool callbacksEnded_ = false;         // under callbackMutex_

  // Queue thread only.
  Mp3Decoder decoder_;
  std::vector<int16_t> samples_;
  bool sinkOpen_ = false;
  uint32_t sinkRate_ = 0;
  uint32_t sinkChannels_ = 0;
};

}  // namespace platform
