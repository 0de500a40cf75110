/*
 * Plays one MP3 stream while its bytes are still arriving. parse() sends the bytes through the
 * serial filler queue to the stream parser, whose packets are packed into a fixed ring of buffers
 * and handed to an audio output queue; a returned buffer lets packets that had to wait move on.
 * The owner calls open() first, then parse() for the pieces in order, then finishInput(). Events
 * are posted to the main loop, and the atomic ended_ lets through at most one of failed, ended and
 * endedWithoutAudio.
 */
#include "app/tts/ZubTextToSpeechPlayback.h"

#include <cstring>

#include "platform/Log.h"
#include "platform/RunLoop.h"

using platform::AudioFileStream;
using platform::AudioOutputQueue;
using platform::AudioQueueBuffer;
using platform::AudioStatus;
using platform::AudioStreamPacketDescription;

// The object must be owned by a shared_ptr before open() or parse() runs, since they rely on
// weak_from_this() and shared_from_this().
std::shared_ptr<ZubTextToSpeechPlayback> ZubTextToSpeechPlayback::create(
    std::shared_ptr<platform::SerialQueue> filler, Events events) {
  return std::shared_ptr<ZubTextToSpeechPlayback>(
      new ZubTextToSpeechPlayback(std::move(filler), std::move(events)));
}

ZubTextToSpeechPlayback::ZubTextToSpeechPlayback(std::shared_ptr<platform::SerialQueue> filler,
                                                 Events events)
    : filler_(std::move(filler)), events_(std::move(events)) {
  // Every buffer begins free: waitForFreeBuffer() reads a flag that enqueueBuffer() may never have
  // set.
  for (auto& flag : inUse_) flag.store(false);
}

ZubTextToSpeechPlayback::~ZubTextToSpeechPlayback() {
  // A playback dropped without a teardown still ends its queue's callbacks.
  if (queue_) queue_->dispose(true);
}

AudioStatus ZubTextToSpeechPlayback::open() {
  AudioStatus status = platform::kAudioStatusOk;
  // This object owns the stream, so a strong reference in its callbacks would form a cycle and
  // keep both alive.
  std::weak_ptr<ZubTextToSpeechPlayback> weak = weak_from_this();
  stream_ = AudioFileStream::open(
      AudioFileStream::kFileTypeMP3,
      [weak](AudioFileStream& stream, AudioFileStream::Property property) {
        if (auto self = weak.lock()) self->onProperty(stream, property);
      },
      [weak](uint32_t numberBytes, uint32_t numberPackets, const uint8_t* data,
             const AudioStreamPacketDescription* descriptions) {
        if (auto self = weak.lock())
          self->onPackets(numberBytes, numberPackets, data, descriptions);
      },
      status);
  return status;
}

void ZubTextToSpeechPlayback::parse(std::shared_ptr<const std::string> bytes) {
  if (!bytes) return;
  // The block holds the playback and the bytes until they are parsed, and the serial queue keeps
  // the pieces in order.
  filler_->async([self = shared_from_this(), bytes = std::move(bytes)] {
    if (!self->active() || !self->stream_) return;
    self->fail(
        "Error parsing stream bytes",
        self->stream_->parseBytes(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  });
}

void ZubTextToSpeechPlayback::finishInput(bool handOverPartial) {
  // Queued behind the earlier parse() blocks, so the finish is considered only after their packets
  // have been handled. With handOverPartial false, whatever sits in a part-filled buffer is not
  // played.
  filler_->async([self = shared_from_this(), handOverPartial] {
    self->finishPending_ = true;
    self->handOverPartial_ = handOverPartial;
    self->finishIfReady();
  });
}

void ZubTextToSpeechPlayback::stopNow() {
  stopped_.store(true);
  filler_->async([self = shared_from_this()] {
    self->pending_.clear();
    self->finishPending_ = false;
    if (self->failed_ || self->tornDown_.load()) return;
    // No output queue has started, so runningChanged() will not report an end; it has to be
    // reported here.
    if (!self->started_) {
      if (!self->ended_.exchange(true)) {
        self->postEvent([](const Events& events) {
          if (events.endedWithoutAudio) events.endedWithoutAudio();
        });
      }
      return;
    }
    if (self->fail("", self->queue_->flush())) return;
    self->fail("Error stopping audio queue", self->queue_->stop(true));
  });
}

// The flag is set on the calling thread, so events already posted but not yet run are dropped by
// postEvent(). Closing waits its turn on the filler queue, behind work that may still use the
// stream. Only the first call counts, including its `immediate`; errors here are logged, not
// reported.
void ZubTextToSpeechPlayback::teardown(bool immediate) {
  if (tornDown_.exchange(true)) return;
  filler_->async([self = shared_from_this(), immediate] {
    self->pending_.clear();
    if (self->stream_) {
      if (AudioStatus status = self->stream_->close()) {
        ZUB_LOG_ERROR("Text to speech: Error closing audio stream (%d)", static_cast<int>(status));
      }
    }
    if (self->queue_) {
      if (AudioStatus status = self->queue_->dispose(immediate)) {
        ZUB_LOG_ERROR("Text to speech: Error disposing of audio queue (%d)",
                      static_cast<int>(status));
      }
    }
  });
}

void ZubTextToSpeechPlayback::postEvent(std::function<void(const Events&)> f) {
  if (f == nullptr) return;
  // The weak reference keeps a waiting event from prolonging the playback's life, and tornDown_ is
  // checked when the event runs, not when it is posted.
  platform::RunLoop::main().post([weak = weak_from_this(), f = std::move(f)] {
    auto self = weak.lock();
    if (!self || self->tornDown_.load()) return;
    f(self->events_);
  });
}

// Returns true for any error status, so callers can write `if (fail(...)) return;`. Only the first
// error drops the waiting packets and can raise the failed event, and not even that one does if an
// end was already claimed through ended_.
bool ZubTextToSpeechPlayback::fail(const std::string& operation, AudioStatus status) {
  if (status == platform::kAudioStatusOk) return false;
  if (failed_) return true;
  failed_ = true;
  pending_.clear();
  if (!ended_.exchange(true)) {
    postEvent([operation, status](const Events& events) {
      if (events.failed) events.failed(operation, status);
    });
  }
  return true;
}

void ZubTextToSpeechPlayback::onProperty(AudioFileStream& stream,
                                         AudioFileStream::Property property) {
  if (property != AudioFileStream::Property::ReadyToProducePackets || !active()) return;
  platform::AudioFormat format;
  if (fail("Error getting kAudioFileStreamProperty_DataFormat", stream.dataFormat(format))) return;
  AudioStatus status = platform::kAudioStatusOk;
  std::weak_ptr<ZubTextToSpeechPlayback> weak = weak_from_this();
  queue_ = AudioOutputQueue::newOutput(
      format,
      [weak](AudioOutputQueue&, AudioQueueBuffer* buffer) {
        if (auto self = weak.lock()) self->bufferReturned(buffer);
      },
      status);
  // A null queue with an OK status is turned into an error, because the allocation below would
  // dereference it.
  if (!queue_ && status == platform::kAudioStatusOk) status = platform::kAudioQueueCannotStart;
  if (fail("Error creating output queue", status)) return;
  for (auto& buffer : buffers_) {
    if (fail("Error allocating queue buffer", queue_->allocateBuffer(kBufferBytes, &buffer))) {
      return;
    }
  }
  if (fail("Error adding queue property listener",
           queue_->addRunningListener([weak](AudioOutputQueue& queue) {
             if (auto self = weak.lock()) self->runningChanged(queue);
           }))) {
    return;
  }
  std::vector<uint8_t> cookie;
  // The cookie is optional: a stream without one plays on, so this status does not go through
  // fail().
  if (stream.magicCookie(cookie) == platform::kAudioStatusOk) queue_->setMagicCookie(cookie);
}

void ZubTextToSpeechPlayback::onPackets(uint32_t /*numberBytes*/, uint32_t numberPackets,
                                        const uint8_t* data,
                                        const AudioStreamPacketDescription* descriptions) {
  if (descriptions == nullptr) return;  // the MP3 parser always describes its packets
  // active() is checked again for each packet, as adding one may fail the playback halfway through
  // the batch.
  for (uint32_t i = 0; i < numberPackets && active(); ++i) {
    addPacket(data + descriptions[i].startOffset, descriptions[i].dataByteSize,
              descriptions[i].variableFramesInPacket);
  }
}

void ZubTextToSpeechPlayback::addPacket(const uint8_t* bytes, uint32_t size, uint32_t frames) {
  if (!active() || size > kBufferBytes) return;
  // Once one packet waits, later ones must queue behind it, even if a buffer is free, or the audio
  // would play out of order. The bytes are copied because the parser's data is not kept after the
  // callback.
  if (waiting_ || !pending_.empty()) {
    pending_.push_back({std::string(reinterpret_cast<const char*>(bytes), size), frames});
    return;
  }
  // A packet is never split across buffers: with 300 bytes left, a 300-byte packet still fits,
  // while a 400-byte one sends the buffer off as it is and goes into the next.
  if (kBufferBytes - bytesFilled_ < size) {
    enqueueBuffer();
    if (!active()) return;
    waitForFreeBuffer();
    if (waiting_) {
      pending_.push_back({std::string(reinterpret_cast<const char*>(bytes), size), frames});
      return;
    }
  }
  AudioQueueBuffer* buffer = buffers_[fillIndex_];
  std::memcpy(buffer->audioData.data() + bytesFilled_, bytes, size);
  AudioStreamPacketDescription& description = descriptions_[packetsFilled_];
  description.startOffset = bytesFilled_;
  description.variableFramesInPacket = frames;
  description.dataByteSize = size;
  bytesFilled_ += size;
  ++packetsFilled_;
  // The description table can fill before the bytes do. Sending the buffer now keeps
  // packetsFilled_ a valid index for the next packet.
  if (packetsFilled_ == kMaxPacketDescriptions) {
    enqueueBuffer();
    if (!active()) return;
    waitForFreeBuffer();
  }
}

void ZubTextToSpeechPlayback::enqueueBuffer() {
  // An empty buffer is never handed over (a reply that ends on a buffer boundary).
  if (!active() || bytesFilled_ == 0) return;
  // Marked before the hand-over, because the buffer may come back from another thread at once;
  // marking it afterwards could overwrite that return and leave the ring waiting for good.
  inUse_[fillIndex_].store(true);
  if (!queue_) return;
  AudioQueueBuffer* buffer = buffers_[fillIndex_];
  buffer->audioDataByteSize = bytesFilled_;
  if (fail("Error enqueuing buffer",
           queue_->enqueueBuffer(buffer, packetsFilled_, descriptions_.data()))) {
    return;
  }
  startQueueIfNeeded();
}

void ZubTextToSpeechPlayback::startQueueIfNeeded() {
  if (started_) return;
  // Posted before start(), so that queueStarted reaches the main loop ahead of any ended or failed
  // event that the start brings about.
  postEvent([](const Events& events) {
    if (events.queueStarted) events.queueStarted();
  });
  if (fail("Error starting audio queue", queue_->start())) return;
  started_ = true;
}

// Does not block. It steps to the next buffer, wrapping round (with 3 buffers, index 2 gives (2 +
// 1) % 3 = 0), and sets waiting_ if that one is still being played; addPacket() then stores
// packets until bufferFreed() resumes.
void ZubTextToSpeechPlayback::waitForFreeBuffer() {
  fillIndex_ = (fillIndex_ + 1) % kBufferCount;
  bytesFilled_ = 0;
  packetsFilled_ = 0;
  waiting_ = inUse_[fillIndex_].load();
}

void ZubTextToSpeechPlayback::bufferFreed() {
  // Only the return of the buffer at fillIndex_ matters, since buffers are filled strictly in ring
  // order.
  if (!waiting_ || inUse_[fillIndex_].load()) return;
  waiting_ = false;
  std::deque<Packet> packets;
  // Taken out first because addPacket() appends to pending_ whenever it is not empty. If the ring
  // fills up again midway, the remaining packets go back into pending_ in the same order.
  packets.swap(pending_);
  for (const Packet& packet : packets) {
    addPacket(reinterpret_cast<const uint8_t*>(packet.bytes.data()),
              static_cast<uint32_t>(packet.bytes.size()), packet.frames);
  }
  finishIfReady();
}

// Tried from finishInput() and again from bufferFreed(), as the input is finished only when no
// packet waits for a buffer. After a started playback the end is reported later, by
// runningChanged(), once the queue has stopped.
void ZubTextToSpeechPlayback::finishIfReady() {
  if (!finishPending_ || !active() || waiting_ || !pending_.empty()) return;
  finishPending_ = false;
  if (handOverPartial_) enqueueBuffer();
  if (!active()) return;
  if (!started_) {
    if (!ended_.exchange(true)) {
      postEvent([](const Events& events) {
        if (events.endedWithoutAudio) events.endedWithoutAudio();
      });
    }
    return;
  }
  if (fail("", queue_->flush())) return;
  fail("Error stopping audio queue", queue_->stop(false));
}

void ZubTextToSpeechPlayback::bufferReturned(AudioQueueBuffer* buffer) {
  for (int i = 0; i < kBufferCount; ++i) {
    if (buffers_[i] == buffer) {
      // The flag is cleared before the block is posted, so bufferFreed() sees the buffer as free;
      // the rest of the filling state is left to the filler queue.
      inUse_[i].store(false);
      filler_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->bufferFreed();
      });
      return;
    }
  }
}

void ZubTextToSpeechPlayback::runningChanged(AudioOutputQueue& queue) {
  uint32_t running = 0;
  AudioStatus status = queue.isRunning(running);
  if (status != platform::kAudioStatusOk) {
    // fail() changes failed_ and pending_, which belong to the filler queue, so the error is
    // passed there.
    filler_->async([self = shared_from_this(), status] {
      self->fail("Error getting queue property", status);
    });
    return;
  }
  // The listener also fires when the queue starts, which is ignored; a stop counts only if no
  // other end has been claimed.
  if (running != 0 || ended_.exchange(true)) return;
  postEvent([](const Events& events) {
    if (events.ended) events.ended();
  });
}
