/*
 * Plays MP3 buffers through a sink and gives each one back to its owner when its audio should have
 * been heard. enqueueBuffer() puts a buffer on waiting_, pump() decodes it and writes it to the
 * sink against a running end time, and a timer calls bufferPlayed(), which returns it. Decoding,
 * sink output, the output callback and the running listener are run as tasks on thread_, while the
 * public calls mostly change state under mutex_ and post a task. generation_ goes up on an
 * immediate stop or a dispose, which makes work begun earlier recognise itself as stale.
 */
#include "platform/audio/AudioOutputQueue.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/audio/NullAudioOutputSink.h"
#include "platform/audio/SdlAudioOutputSink.h"
#include "platform/audio/WavAudioOutputSink.h"

namespace platform {
namespace {

std::mutex gFactoryMutex;
AudioOutputQueue::SinkFactory gFactory;
std::function<void()> gMissingDeviceHandler;
bool gMissingDeviceReported = false;

// Tells, once per process, that there are no speakers.
void reportMissingDevice() {
  std::function<void()> handler;
  {
    // Test and set happen under one lock, so only one of several queues opened at the same time
    // reports. The handler runs after the lock is released and may call the setters of this file.
    std::lock_guard lock(gFactoryMutex);
    if (gMissingDeviceReported) return;
    gMissingDeviceReported = true;
    handler = gMissingDeviceHandler;
  }
  if (handler) {
    handler();
  } else {
    ZUB_LOG_WARNING("Audio output: no sound output device; playing into nothing");
  }
}

// Picks the sink in order of precedence: an installed factory, then ZUB_AUDIO_OUTPUT ("null" for
// silence, other text as a WAV file), then SDL. An empty variable counts as unset. The sink is not
// open yet, and a factory may return nullptr.
std::shared_ptr<AudioOutputSink> makeSink() {
  AudioOutputQueue::SinkFactory factory;
  {
    std::lock_guard lock(gFactoryMutex);
    factory = gFactory;
  }
  if (factory) return factory();
  const char* output = std::getenv("ZUB_AUDIO_OUTPUT");
  if (output != nullptr && *output != '\0') {
    if (std::string(output) == "null") return std::make_shared<NullAudioOutputSink>();
    return std::make_shared<WavAudioOutputSink>(output);
  }
  return std::make_shared<SdlAudioOutputSink>();
}

}  // namespace

std::shared_ptr<AudioOutputQueue> AudioOutputQueue::newOutput(const AudioFormat& format,
                                                              OutputCallback callback,
                                                              AudioStatus& status) {
  // Written as a negated comparison so that a NaN sample rate is refused too.
  if (format.formatID != kAudioFormatMPEGLayer3 || !(format.sampleRate > 0) ||
      format.channelsPerFrame == 0 || format.channelsPerFrame > 2) {
    status = kAudioStatusUnsupportedFormat;
    return nullptr;
  }
  std::shared_ptr<AudioOutputSink> sink = makeSink();
  // A factory that returns no sink makes the call fail. The silent replacement below is only for a
  // sink that exists but finds no device when opened.
  if (!sink) {
    status = kAudioStatusNoDevice;
    return nullptr;
  }
  // The decoded audio has the stream's rate and channels: the output opens for them now, so that
  // an output that cannot play fails here rather than later. Without a device the queue plays
  // into nothing, in time, so that its owner carries on as if it had been heard.
  const auto rate = static_cast<uint32_t>(format.sampleRate);
  AudioStatus opened = sink->open(rate, format.channelsPerFrame);
  if (opened == kAudioStatusNoDevice) {
    reportMissingDevice();
    sink = std::make_shared<NullAudioOutputSink>();
    opened = sink->open(rate, format.channelsPerFrame);
  }
  if (opened != kAudioStatusOk) {
    status = opened;
    return nullptr;
  }
  std::shared_ptr<AudioOutputQueue> queue(
      new AudioOutputQueue(format, std::move(callback), std::move(sink)));
  if (!queue->decoder_.isValid()) {
    status = kAudioQueueCannotStart;
    return nullptr;
  }
  // Recording the layout lets pump() keep this opening for as long as the decoder reports the same
  // rate and channel count.
  queue->sinkOpen_ = true;
  queue->sinkRate_ = rate;
  queue->sinkChannels_ = format.channelsPerFrame;
  status = kAudioStatusOk;
  return queue;
}

void AudioOutputQueue::setSinkFactory(SinkFactory factory) {
  std::lock_guard lock(gFactoryMutex);
  gFactory = std::move(factory);
}

void AudioOutputQueue::setMissingDeviceHandler(std::function<void()> handler) {
  std::lock_guard lock(gFactoryMutex);
  gMissingDeviceHandler = std::move(handler);
  // A newly set handler is told of a missing device even if an earlier one, or the log, already
  // was.
  gMissingDeviceReported = false;
}

AudioOutputQueue::AudioOutputQueue(const AudioFormat& format, OutputCallback callback,
                                   std::shared_ptr<AudioOutputSink> sink)
    : format_(format),
      callback_(std::move(callback)),
      sink_(std::move(sink)),
      thread_(SerialQueue::create("audio-output")) {}

AudioOutputQueue::~AudioOutputQueue() {
  {
    std::lock_guard lock(callbackMutex_);
    callbacksEnded_ = true;
  }
  // The sink is closed on the queue's thread when the queue was disposed of; here only when it
  // never was.
  std::lock_guard lock(mutex_);
  if (!disposed_ && sinkOpen_) sink_->close();
}

bool AudioOutputQueue::owns(const AudioQueueBuffer* buffer) const {
  // The address is compared but not followed, so a pointer that did not come from this queue can
  // be tested. The caller holds mutex_.
  return std::any_of(buffers_.begin(), buffers_.end(),
                     [buffer](const auto& b) { return b.get() == buffer; });
}

AudioStatus AudioOutputQueue::allocateBuffer(uint32_t capacity, AudioQueueBuffer** out) {
  if (out == nullptr || capacity == 0 || capacity > kMaxBufferBytes) {
    return kAudioStatusInvalidParameter;
  }
  std::lock_guard lock(mutex_);
  if (disposed_) return kAudioStatusInvalidState;
  auto buffer = std::make_unique<AudioQueueBuffer>();
  buffer->audioData.resize(capacity);
  *out = buffer.get();
  // The queue owns the buffer and the caller only borrows the pointer. Each buffer is its own heap
  // object, so the pointer stays good when buffers_ grows.
  buffers_.push_back(std::move(buffer));
  return kAudioStatusOk;
}

AudioStatus AudioOutputQueue::enqueueBuffer(AudioQueueBuffer* buffer, uint32_t packetCount,
                                            const AudioStreamPacketDescription* descriptions) {
  std::unique_lock lock(mutex_);
  if (disposed_) return kAudioStatusInvalidState;
  if (buffer == nullptr || !owns(buffer) ||
      std::find(enqueued_.begin(), enqueued_.end(), buffer) != enqueued_.end() ||
      buffer->audioDataByteSize > buffer->audioDataBytesCapacity() ||
      (packetCount > 0 && descriptions == nullptr)) {
    return kAudioQueueInvalidBuffer;
  }
  if (buffer->audioDataByteSize == 0) return kAudioQueueBufferEmpty;
  Entry entry;
  entry.buffer = buffer;
  entry.descriptions.assign(descriptions, descriptions + packetCount);
  for (const AudioStreamPacketDescription& d : entry.descriptions) {
    // The size is checked first so that the subtraction cannot wrap, and the offset is compared
    // with what is left rather than added to the size. In a buffer of 1000 bytes, a packet of 400
    // may start at 600 at the latest.
    if (d.startOffset < 0 || d.dataByteSize > buffer->audioDataByteSize ||
        static_cast<uint64_t>(d.startOffset) > buffer->audioDataByteSize - d.dataByteSize) {
      return kAudioQueueInvalidBuffer;
    }
  }
  // enqueued_ lists the buffer until it is given back, which is what refuses a second enqueue.
  // waiting_ holds it only until pump() takes it for decoding, with its own copy of the
  // descriptions.
  enqueued_.push_back(buffer);
  const bool running = running_;
  waiting_.push_back(std::move(entry));
  lock.unlock();
  sink_->bufferEnqueued(buffer->audioData.data(), buffer->audioDataByteSize, packetCount,
                        descriptions);
  // Before start() the buffer just waits, and the task posted by start() picks it up. The task
  // holds a weak pointer, so queued work does not keep an abandoned queue alive.
  if (running)
    thread_->async([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->pump();
    });
  return kAudioStatusOk;
}

AudioStatus AudioOutputQueue::addRunningListener(RunningListener listener) {
  std::lock_guard lock(mutex_);
  if (disposed_) return kAudioStatusInvalidState;
  // There is room for one listener: a new one replaces the last, and an empty one removes it.
  listener_ = std::move(listener);
  return kAudioStatusOk;
}

AudioStatus AudioOutputQueue::isRunning(uint32_t& out) const {
  std::lock_guard lock(mutex_);
  // Stays 1 during a gradual stop until the last buffer has played.
  out = running_ ? 1 : 0;
  return kAudioStatusOk;
}

AudioStatus AudioOutputQueue::setMagicCookie(const std::vector<uint8_t>& cookie) {
  // MP3 needs none; any cookie is accepted and unused.
  (void)cookie;
  std::lock_guard lock(mutex_);
  return disposed_ ? kAudioStatusInvalidState : kAudioStatusOk;
}

AudioStatus AudioOutputQueue::start() {
  {
    std::lock_guard lock(mutex_);
    if (disposed_) return kAudioStatusInvalidState;
    if (running_) return kAudioStatusOk;
    running_ = true;
    stopping_ = false;
    // Playback time starts afresh, so an end time left from an earlier run cannot delay the first
    // samples.
    playEnd_ = nowSeconds();
  }
  thread_->async([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    // The listener hears of the start before pump() runs, and so before a buffer of this run comes
    // back.
    self->notifyListener();
    self->pump();
  });
  return kAudioStatusOk;
}

AudioStatus AudioOutputQueue::flush() {
  // There is nothing to push out, since pump() takes every waiting buffer while the queue runs.
  // Only the state is reported.
  std::lock_guard lock(mutex_);
  return disposed_ ? kAudioStatusInvalidState : kAudioStatusOk;
}

AudioStatus AudioOutputQueue::stop(bool immediate) {
  std::vector<AudioQueueBuffer*> returned;
  {
    std::lock_guard lock(mutex_);
    if (disposed_) return kAudioStatusInvalidState;
    if (!running_) return kAudioStatusOk;
    if (!immediate) {
      // A gradual stop only sets this mark. Buffers already enqueued still play, and the queue
      // ends in pump() or bufferPlayed() once none is waiting or playing.
      stopping_ = true;
    } else {
      // Timers already set and a pump() in the middle of decoding compare their saved number with
      // this one and give up, so a buffer is not returned a second time by its old timer.
      ++generation_;
      running_ = false;
      stopping_ = false;
      returned = enqueued_;
      enqueued_.clear();
      waiting_.clear();
      playing_.clear();
    }
  }
  if (!immediate) {
    // If nothing is left to play, no timer will come to finish the stop, so pump() is run once to
    // notice it.
    thread_->async([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->pump();
    });
    return kAudioStatusOk;
  }
  // The time is taken now because the task may have to wait behind a decode, and the sink should
  // learn when the stop was asked for.
  const double now = nowSeconds();
  thread_->async([weak = weak_from_this(), returned = std::move(returned), now] {
    auto self = weak.lock();
    if (!self) return;
    // The sink drops its audio first, then the owner gets the buffers, and the listener is told
    // last.
    if (self->sinkOpen_) self->sink_->discard(now);
    for (AudioQueueBuffer* buffer : returned) self->giveBack(buffer);
    self->notifyListener();
  });
  return kAudioStatusOk;
}

AudioStatus AudioOutputQueue::dispose(bool immediate) {
  {
    std::lock_guard lock(mutex_);
    if (disposed_) return kAudioStatusOk;
    disposed_ = true;
    running_ = false;
    stopping_ = false;
    // Ends a pump() under way at its next write. Unlike an immediate stop, disposing does not give
    // the buffers back through the callback.
    ++generation_;
    enqueued_.clear();
    waiting_.clear();
    playing_.clear();
    listener_ = nullptr;
  }
  {
    // Waits for a callback under way (never for one on this thread: the mutex is recursive).
    std::lock_guard lock(callbackMutex_);
    callbacksEnded_ = true;
  }
  const double now = nowSeconds();
  // The last task keeps the queue alive, so that its thread ends on its own rather than being
  // joined by the caller.
  thread_->async([self = shared_from_this(), immediate, now] {
    if (self->sinkOpen_) {
      if (immediate) self->sink_->discard(now);
      // Closing happens on the queue's thread, behind any decode still running, so the sink is not
      // closed in the middle of a write.
      self->sink_->close();
      self->sinkOpen_ = false;
    }
  });
  return kAudioStatusOk;
}

void AudioOutputQueue::pump() {
  // Decoded audio goes to the sink in pieces of about this many frames, so that the first
  // samples of a large buffer play without waiting for the whole buffer to be decoded.
  constexpr size_t kWriteFrames = 2048;
  // The lock is held only to take an entry and to record the outcome. Decoding runs without it, so
  // that enqueueBuffer() and stop() do not wait for a whole buffer.
  std::unique_lock lock(mutex_);
  while (running_ && !disposed_ && !waiting_.empty()) {
    Entry entry = std::move(waiting_.front());
    waiting_.pop_front();
    const uint64_t generation = generation_;
    lock.unlock();

    // Hands what is decoded so far to the sink; false once the queue was stopped at once.
    auto write = [&]() -> bool {
      // The decoder reports 0 until it knows the layout, and the format given at creation stands
      // in until then.
      const uint32_t rate = decoder_.sampleRate() != 0 ? decoder_.sampleRate()
                                                       : static_cast<uint32_t>(format_.sampleRate);
      const uint32_t channels =
          decoder_.channels() != 0 ? decoder_.channels() : format_.channelsPerFrame;
      if (!sinkOpen_ || rate != sinkRate_ || channels != sinkChannels_) {
        // The stream's layout changed under the decoder: the output follows it.
        if (AudioStatus status = sink_->open(rate, channels)) {
          ZUB_LOG_ERROR("Audio output: the output cannot be opened (%d)", static_cast<int>(status));
        }
        sinkOpen_ = true;
        sinkRate_ = rate;
        sinkChannels_ = channels;
      }
      const size_t frames = samples_.size() / channels;
      // The lock covers both the check and the write, so an immediate stop cannot slip in between
      // and have old audio reach the sink after its discard.
      std::lock_guard guard(mutex_);
      if (generation != generation_) return false;
      if (frames > 0) {
        // Audio follows on from what was written before, or starts now if the queue has fallen
        // behind. With playEnd_ at 10.0 and the clock at 9.8, 2205 frames at 44100 Hz start at
        // 10.0 and move playEnd_ to 10.05. With the clock at 10.2 they start at 10.2.
        const double start = std::max(nowSeconds(), playEnd_);
        playEnd_ = start + static_cast<double>(frames) / rate;
        sink_->write(samples_.data(), frames, start);
      }
      samples_.clear();
      return true;
    };

    // Clears what an entry cut short by a stop may have left behind.
    samples_.clear();
    const uint8_t* data = entry.buffer->audioData.data();
    bool stoppedMeanwhile = false;
    if (entry.descriptions.empty()) {
      decoder_.decode(data, entry.buffer->audioDataByteSize, samples_);
    } else {
      const size_t channels = std::max<uint32_t>(1, format_.channelsPerFrame);
      for (const AudioStreamPacketDescription& d : entry.descriptions) {
        decoder_.decode(data + d.startOffset, d.dataByteSize, samples_);
        // samples_ counts single values, not frames, so stereo needs 4096 of them. With packets of
        // 1152 frames, the first write comes after the second packet, at 2304 frames.
        if (samples_.size() >= kWriteFrames * channels && !write()) {
          stoppedMeanwhile = true;
          break;
        }
      }
    }
    if (!stoppedMeanwhile && !write()) stoppedMeanwhile = true;

    lock.lock();
    // After a stop the buffer is no longer this method's concern. The loop goes round again
    // because the queue may have been restarted with new entries meanwhile.
    if (stoppedMeanwhile || generation != generation_) continue;
    const double now = nowSeconds();
    // A buffer that decoded to nothing may leave the end time in the past, and this keeps the
    // delay below from being negative.
    playEnd_ = std::max(playEnd_, now);
    playing_.push_back(entry.buffer);
    // The buffer goes back when its last sample is due to have played, not when it is decoded, so
    // an owner that refills returned buffers keeps pace with playback.
    thread_->after(playEnd_ - now, [weak = weak_from_this(), generation, buffer = entry.buffer] {
      if (auto self = weak.lock()) self->bufferPlayed(generation, buffer);
    });
  }
  const bool finished = running_ && stopping_ && waiting_.empty() && playing_.empty();
  lock.unlock();
  if (finished) stopped();
}

void AudioOutputQueue::bufferPlayed(uint64_t generation, AudioQueueBuffer* buffer) {
  bool finished = false;
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    auto found = std::find(playing_.begin(), playing_.end(), buffer);
    if (found == playing_.end()) return;
    playing_.erase(found);
    // The buffer leaves enqueued_ before the callback runs, because otherwise the callback could
    // not enqueue it again.
    enqueued_.erase(std::remove(enqueued_.begin(), enqueued_.end(), buffer), enqueued_.end());
    finished = running_ && stopping_ && waiting_.empty() && playing_.empty();
  }
  giveBack(buffer);
  if (finished) stopped();
}

void AudioOutputQueue::stopped() {
  {
    std::lock_guard lock(mutex_);
    // The caller let go of the lock before calling, so an immediate stop or a dispose may have
    // come first. Checking again avoids telling the listener twice about one stop.
    if (!running_ || !stopping_) return;
    running_ = false;
    stopping_ = false;
  }
  notifyListener();
}

void AudioOutputQueue::giveBack(AudioQueueBuffer* buffer) {
  // Held for the whole callback, which is how dispose() waits for it. mutex_ stays free, so the
  // callback can refill and enqueue the buffer.
  std::lock_guard lock(callbackMutex_);
  if (callbacksEnded_ || !callback_) return;
  callback_(*this, buffer);
}

void AudioOutputQueue::notifyListener() {
  RunningListener listener;
  {
    std::lock_guard lock(mutex_);
    // Calling a copy leaves mutex_ free for the listener to ask isRunning(), and keeps the
    // function alive if it is replaced during the call.
    listener = listener_;
  }
  std::lock_guard lock(callbackMutex_);
  if (callbacksEnded_ || !listener) return;
  listener(*this);
}

}  // namespace platform
