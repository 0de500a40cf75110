/*
 * Feeds 16-bit mono samples, from a file or from memory, to the input callback in buffer-sized
 * pieces. startSource() creates a serial queue and gives it the first deliverNext(); each delivery
 * then queues or schedules its successor, until stopSource() breaks the chain. mutex_ guards
 * queue_ and pendingCall_, which the control thread and the serial queue share, while the read
 * position and the pacing belong to the serial queue once it runs.
 */
#include "platform/audio/WavAudioInputQueue.h"

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/audio/WavFile.h"

namespace platform {

std::shared_ptr<WavAudioInputQueue> WavAudioInputQueue::create(const std::filesystem::path& file,
                                                               Pacing pacing,
                                                               const AudioFormat& format,
                                                               InputCallback callback,
                                                               AudioStatus& status) {
  Result<WavFile> wav = WavFile::read(file);
  if (!wav) {
    ZUB_LOG_ERROR("Audio input: %s", wav.error().description.c_str());
    status = kAudioStatusNoDevice;
    return nullptr;
  }
  if (wav->channels != 1 || !format.isMono16Bit(static_cast<double>(wav->sampleRate))) {
    ZUB_LOG_ERROR("Audio input: %s is %u Hz with %u channels; the input wants %.0f Hz mono",
                  file.string().c_str(), wav->sampleRate, wav->channels, format.sampleRate);
    status = kAudioStatusUnsupportedFormat;
    return nullptr;
  }
  return create(std::move(wav.value().samples), pacing, format, std::move(callback), status);
}

std::shared_ptr<WavAudioInputQueue> WavAudioInputQueue::create(std::vector<int16_t> samples,
                                                               Pacing pacing,
                                                               const AudioFormat& format,
                                                               InputCallback callback,
                                                               AudioStatus& status) {
  // Written as a negated comparison so that a NaN rate is turned away too; period() divides by
  // this rate.
  if (!format.isMono16Bit(format.sampleRate) || !(format.sampleRate > 0)) {
    status = kAudioStatusUnsupportedFormat;
    return nullptr;
  }
  status = kAudioStatusOk;
  return std::shared_ptr<WavAudioInputQueue>(
      new WavAudioInputQueue(std::move(samples), pacing, format, std::move(callback)));
}

AudioInputQueue::Factory WavAudioInputQueue::factory(std::filesystem::path file, Pacing pacing) {
  return [file = std::move(file), pacing](const AudioFormat& format, InputCallback callback,
                                          AudioStatus& status) -> std::shared_ptr<AudioInputQueue> {
    return create(file, pacing, format, std::move(callback), status);
  };
}

WavAudioInputQueue::WavAudioInputQueue(std::vector<int16_t> samples, Pacing pacing,
                                       const AudioFormat& format, InputCallback callback)
    : AudioInputQueue(format, std::move(callback)), samples_(std::move(samples)), pacing_(pacing) {}

// The stop belongs here, while this class's members still exist: queued tasks hold a bare this,
// and a virtual call from the base destructor would no longer reach this class's stopSource().
WavAudioInputQueue::~WavAudioInputQueue() { stop(); }

AudioStatus WavAudioInputQueue::startSource() {
  if (bufferSize() == 0) return kAudioStatusInvalidState;
  std::lock_guard lock(mutex_);
  if (queue_) return kAudioStatusInvalidState;  // one recording per queue
  stopped_.store(false);
  queue_ = SerialQueue::create("audio-input");
  pacedStart_ = nowSeconds();
  if (pacing_ == Pacing::Fast) {
    queue_->async([this] { deliverNext(); });
  } else {
    // Like a microphone, the first buffer is ready one buffer duration after the start.
    pacedCount_ = 1;
    pendingCall_ = queue_->after(period(), [this] { deliverNext(); });
  }
  return kAudioStatusOk;
}

void WavAudioInputQueue::stopSource() {
  std::shared_ptr<SerialQueue> queue;
  {
    std::lock_guard lock(mutex_);
    stopped_.store(true);
    if (pendingCall_) pendingCall_->cancel();
    pendingCall_.reset();
    // The queue is moved out under the lock but dropped after it. A running deliverNext() may be
    // waiting for mutex_, so joining its thread with the lock held would deadlock.
    queue = std::move(queue_);
  }
  // Runs what is still queued (each task sees the stop) and joins the thread.
  queue.reset();
}

void WavAudioInputQueue::deliverNext() {
  if (stopped_.load()) return;
  const size_t bytes = bufferSize();
  if (bytes == 0) return;
  // Zero-filled first, so a last piece shorter than the buffer ends in silence: with 1600 samples
  // wanted and 1000 left, 2000 bytes are copied and the other 1200 stay zero.
  buffer_.assign(bytes, 0);
  const size_t wanted = bytes / 2;
  // Noted before the position moves, to tell the delivery that reaches the end from the silent
  // ones after it. Only the former may restart the pacing below.
  const bool wasInFile = position_ < samples_.size();
  if (wasInFile) {
    const size_t take = std::min(wanted, samples_.size() - position_);
    std::memcpy(buffer_.data(), samples_.data() + position_, take * 2);
    position_ += take;
    if (position_ >= samples_.size()) endOfFile_.store(true);
  } else {
    endOfFile_.store(true);
  }
  deliver(buffer_.data(), buffer_.size());
  if (pacing_ == Pacing::Fast && wasInFile && !endOfFile_.load()) {
    std::lock_guard lock(mutex_);
    // Checked again under the lock, because a stop during the callback may already have taken
    // queue_ away.
    if (!stopped_.load() && queue_) queue_->async([this] { deliverNext(); });
    return;
  }
  if (pacing_ == Pacing::Fast && wasInFile) {
    // The file is done: the silence after it is paced from here.
    pacedStart_ = nowSeconds();
    // The increment below makes this 1, so the first silent buffer is due one period after the
    // file's last one.
    pacedCount_ = 0;
  }
  ++pacedCount_;
  scheduleNext();
}

// Seconds of audio in one buffer: 3200 bytes at 16000 Hz and 2 bytes a frame give 0.1.
double WavAudioInputQueue::period() const {
  return static_cast<double>(bufferSize()) /
         (format_.sampleRate * static_cast<double>(format_.bytesPerFrame));
}

void WavAudioInputQueue::scheduleNext() {
  // Due times count from a fixed start, so time spent in callbacks does not add up as drift: with
  // a period of 0.1, count 3 is due at start + 0.3 even if count 2 ran late. A due time already
  // past becomes a delay of 0.
  const double due = pacedStart_ + static_cast<double>(pacedCount_) * period();
  std::lock_guard lock(mutex_);
  if (stopped_.load() || !queue_) return;
  pendingCall_ = queue_->after(std::max(0.0, due - nowSeconds()), [this] { deliverNext(); });
}

}  // namespace platform
