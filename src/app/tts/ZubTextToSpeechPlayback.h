#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/SerialQueue.h"
#include "platform/audio/AudioFileStream.h"
#include "platform/audio/AudioOutputQueue.h"

// One playback of the text-to-speech client: the MP3 parser, the output queue and its three
// rotating buffers. Reply bytes go in (parse), packets are copied unchanged into the buffers, and
// each full buffer (131,072 bytes or 512 packets) is handed to the queue, which starts with the
// first one. The end of the input hands over the partly filled buffer and lets the queue stop
// once it has played everything.
//
// The parsing and the filling run on a serial filler queue, never on the main loop. When all
// three buffers are in the output queue the filler does not wait: it keeps the packets that do
// not fit, in order, and goes on when the queue gives a buffer back. What the owner must hear
// is posted to the main loop through Events, each at most once per playback for the ends
// (ended, endedWithoutAudio, failed are exclusive).
//
//   auto playback = ZubTextToSpeechPlayback::create(filler, events);
//   if (AudioStatus s = playback->open()) ...   // "Error opening audio stream"
//   playback->parse(bytes); ...                 // main loop, as the reply arrives
//   playback->finishInput();                    // the reply is complete
//   ... events.ended() ...
//   playback->teardown(false);
//
// Control calls on the main loop only.
class ZubTextToSpeechPlayback : public std::enable_shared_from_this<ZubTextToSpeechPlayback> {
 public:
  static constexpr int kBufferCount = 3;
  static constexpr uint32_t kBufferBytes = 0x20000;
  static constexpr uint32_t kMaxPacketDescriptions = 512;

  struct Events {
    // The queue was started by the first buffer handed over.
    std::function<void()> queueStarted;
    // The queue stopped after it had started: the end of the playback.
    std::function<void()> ended;
    // The input ended, or an immediate stop came, before any buffer was handed over.
    std::function<void()> endedWithoutAudio;
    // An audio operation failed: its text and status. Nothing more is filled or enqueued.
    std::function<void(const std::string& operation, platform::AudioStatus status)> failed;
  };

  static std::shared_ptr<ZubTextToSpeechPlayback> create(
      std::shared_ptr<platform::SerialQueue> filler, Events events);
  ~ZubTextToSpeechPlayback();

  // Opens the MP3 parser (kAudioFileStreamUnsupportedFileType and the like on failure).
  platform::AudioStatus open();
  // Parses the next bytes of the reply on the filler queue.
  void parse(std::shared_ptr<const std::string> bytes);
  // The reply has ended: hand over the partly filled buffer (when `handOverPartial`; a reply cut
  // short leaves it out) and stop after what is enqueued. endedWithoutAudio follows when no
  // buffer was ever handed over.
  void finishInput(bool handOverPartial = true);
  // Stops at once: ended follows when the queue had started, endedWithoutAudio when not.
  void stopNow();
  // Closes the parser and disposes of the queue (at once when `immediate`), on the filler queue;
  // no event is posted afterwards. Idempotent.
  void teardown(bool immediate);

 private:
  struct Packet {
    std::string bytes;
    uint32_t frames = 0;
  };

  ZubTextToSpeechPlayback(std::shared_ptr<platform::SerialQueue> filler, Events events);

  // Filler queue.
  void onProperty(platform::AudioFileStream& stream, platform::AudioFileStream::Property property);
  void onPackets(uint32_t numberBytes, uint32_t numberPackets, const uint8_t* data,
                 const platform::AudioStreamPacketDescription* descriptions);
  void addPacket(const uint8_t* bytes, uint32_t size, uint32_t frames);
  void enqueueBuffer();
  void waitForFreeBuffer();
  void startQueueIfNeeded();
  void bufferFreed();
  void finishIfReady();
  bool fail(const std::string& operation, platform::AudioStatus status);
  bool active() const { return !failed_ && !stopped_.load() && !tornDown_.load(); }
  // Any thread: runs `f` on the main loop while this playback lives and is not torn down.
  void postEvent(std::function<void(const Events&)> f);

  // Output queue's thread.
  void bufferReturned(platform::AudioQueueBuffer* buffer);
  void runningChanged(platform::AudioOutputQueue& queue);

  const std::shared_ptr<platform::SerialQueue> filler_;
  const Events events_;
  std::atomic<bool> stopped_{false};   // an immediate stop was asked
  std::atomic<bool> tornDown_{false};  // no more events
  std::atomic<bool> ended_{false};     // one end reported

  // Filler queue only (after open()).
  std::unique_ptr<platform::AudioFileStream> stream_;
  std::shared_ptr<platform::AudioOutputQueue> queue_;
  std::array<platform::AudioQueueBuffer*, kBufferCount> buffers_{};
  std::array<platform::AudioStreamPacketDescription, kMaxPacketDescriptions> descriptions_{};
  uint32_t fillIndex_ = 0;
  uint32_t bytesFilled_ = 0;
  uint32_t packetsFilled_ = 0;
  bool started_ = false;
  bool failed_ = false;
  bool waiting_ = false;        // the current buffer is still in the queue
  bool finishPending_ = false;  // the input ended while packets were waiting
  bool handOverPartial_ = true;
  std::deque<Packet> pending_;  // packets that found no free buffer yet
  std::array<std::atomic<bool>, kBufferCount> inUse_{};
};
