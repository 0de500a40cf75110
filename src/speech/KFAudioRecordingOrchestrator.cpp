/*
 * Runs one microphone recording from session set-up to shutdown. startRecording() prepares the
 * session, builds and fills the input queue, starts it and then starts a timer. From there two
 * paths run side by side: the queue's thread passes audio through handleInput() to the delegate,
 * while the timer on the main loop polls the level and the presence of the device. Failures go
 * through reportError() to the same delegate. stopRecording() ends both paths, and stopped_ is
 * never cleared, so a later start does nothing.
 */
#include "speech/KFAudioRecordingOrchestrator.h"

#include <cmath>

#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/WeakCall.h"
#include "platform/audio/AudioSession.h"
#include "speech/KFError.h"

namespace {

platform::AudioFormat toPlatform(const AudioStreamBasicDescription& f) {
  platform::AudioFormat out;
  out.sampleRate = f.mSampleRate;
  out.formatFlags = f.mFormatFlags;
  out.bytesPerPacket = f.mBytesPerPacket;
  out.framesPerPacket = f.mFramesPerPacket;
  out.bytesPerFrame = f.mBytesPerFrame;
  out.channelsPerFrame = f.mChannelsPerFrame;
  out.bitsPerChannel = f.mBitsPerChannel;
  return out;
}

AudioStreamBasicDescription fromPlatform(const platform::AudioFormat& f) {
  AudioStreamBasicDescription out;
  out.mSampleRate = f.sampleRate;
  // The platform format is not given a format id by toPlatform(), so the linear PCM id is put back
  // here.
  out.mFormatID = kAudioFormatLinearPCM;
  out.mFormatFlags = f.formatFlags;
  out.mBytesPerPacket = f.bytesPerPacket;
  out.mFramesPerPacket = f.framesPerPacket;
  out.mBytesPerFrame = f.bytesPerFrame;
  out.mChannelsPerFrame = f.channelsPerFrame;
  out.mBitsPerChannel = f.bitsPerChannel;
  return out;
}

}  // namespace

std::shared_ptr<KFAudioRecordingOrchestrator> KFAudioRecordingOrchestrator::create(
    const AudioStreamBasicDescription& format, double bufferDuration) {
  // Written as a negation so that NaN is refused along with zero and negative durations.
  if (!(bufferDuration > 0)) return nullptr;
  return std::shared_ptr<KFAudioRecordingOrchestrator>(
      new KFAudioRecordingOrchestrator(format, bufferDuration));
}

KFAudioRecordingOrchestrator::KFAudioRecordingOrchestrator(
    const AudioStreamBasicDescription& format, double bufferDuration)
    : mAudioStreamFormat(format), mPreferredBufferDuration(bufferDuration) {
  // Worked out once from the requested format; it stays the same when the queue later reports its
  // own description.
  mBufferSize = bufferSizeForDuration(bufferDuration);
}

KFAudioRecordingOrchestrator::~KFAudioRecordingOrchestrator() {
  stopSoundLevelTimer();
  // Covers a recorder released without stopRecording(). After a stop the pointer is still set, so
  // dispose() is then called a second time.
  if (mAudioInputQueue) mAudioInputQueue->dispose();
}

// The sample rate stands for packets per second, which holds for one frame per packet. At 16000
// Hz, 2 bytes per packet and 0.02 s the result is 640 bytes.
uint64_t KFAudioRecordingOrchestrator::bufferSizeForDuration(double seconds) const {
  // Every format the stand-in queues take has a fixed packet size.
  double bytes =
      std::trunc(mAudioStreamFormat.mSampleRate * mAudioStreamFormat.mBytesPerPacket * seconds);
  // Catches zero, negative and NaN products before the cast, which is undefined for values that
  // uint64_t cannot hold.
  if (!(bytes > 0)) return 0;
  // The cap is compared as a double, so a huge product never reaches the cast. At 32000 bytes per
  // second it takes effect from 10.24 s.
  return bytes >= static_cast<double>(kMaxBufferSize) ? kMaxBufferSize
                                                      : static_cast<uint64_t>(bytes);
}

void KFAudioRecordingOrchestrator::startRecording() {
  // The queue pointer is kept when a later set-up step or the start fails, so another call then
  // returns here. If no queue was made at all, another call tries again.
  if (mAudioInputQueue || stopped_) return;
  setUpAudioSession();
  const bool created = createInputAudioQueue();
  // Sent whether or not the queue was created; after a failed creation the delegate has already
  // received didHaveError.
  if (auto delegate = delegate_.lock()) delegate->didReadyForRecording();
  if (!created) {
    // The queue is unusable; its error has been reported to the delegate, which tells the user
    // (no microphone, most often), so the log only notes it.
    ZUB_LOG_WARNING("Failed to start audio queue");
    return;
  }
  platform::AudioStatus status = mAudioInputQueue->start();
  if (status != platform::kAudioStatusOk) {
    ZUB_LOG_ERROR("Failed to start audio queue");
    reportError(KFError::audioQueueFailed("AudioQueueStart", status));
    return;
  }
  started_ = true;
  startSoundLevelTimer();
  if (auto delegate = delegate_.lock()) delegate->didStartRecording();
}

void KFAudioRecordingOrchestrator::setUpAudioSession() {
  auto& session = platform::AudioSession::shared();
  session.setCategory(platform::AudioSession::kCategoryRecord);
  session.setPreferredSampleRate(mAudioStreamFormat.mSampleRate);
  session.setPreferredIOBufferDuration(mPreferredBufferDuration);
  session.setActive(true);
}

bool KFAudioRecordingOrchestrator::createInputAudioQueue() {
  if (mBufferSize == 0) {
    // A format without a fixed packet size (or a buffer too short for one packet) would give
    // empty buffers; the queues record linear PCM only.
    reportError(
        KFError::audioQueueFailed("AudioQueueNewInput", platform::kAudioStatusUnsupportedFormat));
    return false;
  }
  platform::AudioStatus status = 0;
  // The recorder owns the queue and the queue is given this callback, so a strong reference in it
  // could keep both alive for good.
  std::weak_ptr<KFAudioRecordingOrchestrator> weak = weak_from_this();
  auto queue = platform::AudioInputQueue::newInput(
      toPlatform(mAudioStreamFormat),
      [weak](const uint8_t* bytes, size_t length) {
        if (auto self = weak.lock()) {
          self->handleInput(bytes, length);
          // The last reference must not go on this thread: the owner's clean-up joins it.
          platform::RunLoop::main().post([self = std::move(self)] {});
        }
      },
      status);
  if (!queue || status != platform::kAudioStatusOk) {
    // When no queue came back but the status is still 0, -1 is reported so that the error does not
    // carry a zero status.
    reportError(KFError::audioQueueFailed("AudioQueueNewInput", status ? status : -1));
    return false;
  }
  // Stored before the remaining steps, so that stopRecording() or the destructor disposes of the
  // queue even if one of them fails.
  mAudioInputQueue = queue;
  platform::AudioFormat described;
  status = queue->streamDescription(described);
  if (status != platform::kAudioStatusOk) {
    reportError(KFError::audioQueueFailed("AudioQueueGetProperty StreamDescription", status));
    return false;
  }
  // From here audioStreamFormat() gives what the queue really delivers, which may differ from what
  // was requested.
  mAudioStreamFormat = fromPlatform(described);
  // Each buffer is allocated and then enqueued, so the queue has every buffer to fill before it
  // starts. The first failure ends the set-up and names the buffer's index.
  for (int i = 0; i < platform::AudioInputQueue::kBufferCount; ++i) {
    status = queue->allocateBuffer(i, mBufferSize);
    if (status != platform::kAudioStatusOk) {
      reportError(KFError::audioQueueBufferFailed("AudioQueueAllocateBuffer", i, status));
      return false;
    }
    status = queue->enqueueBuffer(i);
    if (status != platform::kAudioStatusOk) {
      reportError(KFError::audioQueueBufferFailed("AudioQueueEnqueueBuffer", i, status));
      return false;
    }
  }
  status = queue->setLevelMetering(true);
  if (status != platform::kAudioStatusOk) {
    reportError(KFError::audioQueueFailed("AudioQueueSetProperty EnableLevelMetering", status));
    return false;
  }
  return true;
}

void KFAudioRecordingOrchestrator::handleInput(const uint8_t* bytes, size_t length) {
  if (length == 0) return;
  // Runs on the queue's thread and reads delegate_ without a lock, so setDelegate() must not run
  // at the same time; set the delegate before starting.
  if (auto delegate = delegate_.lock()) {
    delegate->didRecordAudio(bytes, length);
    // Hands this reference to the main loop, so that if it is the last one the delegate is
    // destroyed there and not on the queue's thread.
    platform::RunLoop::main().post([delegate = std::move(delegate)] {});
  }
}

void KFAudioRecordingOrchestrator::stopRecording() {
  if (stopped_) return;
  // Set before anything else, so a second call, even one made by the delegate from
  // didStopRecording, returns at once. A recorder that never started still switches the session
  // off and sends didStopRecording.
  stopped_ = true;
  if (mAudioInputQueue) {
    mAudioInputQueue->flush();
    stopSoundLevelTimer();
    // stop() joins the queue's thread, so no input callback is running when the queue is disposed
    // of and the delegate is told.
    mAudioInputQueue->stop();
    mAudioInputQueue->dispose();
  }
  stopSoundLevelTimer();
  platform::AudioSession::shared().setActive(false, true);
  if (auto delegate = delegate_.lock()) delegate->didStopRecording();
}

double KFAudioRecordingOrchestrator::soundLevel() const {
  platform::AudioInputQueue::LevelMeter meter;
  if (!mAudioInputQueue || mAudioInputQueue->currentLevel(meter) != platform::kAudioStatusOk) {
    return 0;
  }
  float level = meter.averagePower * 12.0f;
  // An average power of 0.05 gives about 0.6, and 0.1 gives 1.2, which becomes 1. The negated test
  // also turns NaN into 1.
  if (!(level < 1.0f)) return 1.0;
  return static_cast<double>(level);
}

void KFAudioRecordingOrchestrator::checkSoundLevelChanges() {
  // The flag limits the report to one tick; later ticks skip this branch and go on to the level
  // check.
  if (mAudioInputQueue && !deviceLostReported_ && mAudioInputQueue->isDeviceLost()) {
    // The microphone went away: nothing more will come, and the request ends with an error.
    deviceLostReported_ = true;
    reportError(KFError::audioInputLost());
    return;
  }
  double level = soundLevel();
  if (level == mSoundLevel) return;
  mSoundLevel = level;
  std::weak_ptr<KFAudioRecordingOrchestrator> weak = weak_from_this();
  // The delegate is called from a later turn of the main loop and gets mSoundLevel as it is then,
  // which may be newer than the change that caused the post.
  platform::RunLoop::main().post([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto delegate = self->delegate_.lock())
      delegate->didDetectSoundLevelChange(self->mSoundLevel);
  });
}

void KFAudioRecordingOrchestrator::startSoundLevelTimer() {
  std::weak_ptr<KFAudioRecordingOrchestrator> weak = weak_from_this();
  // Polls once per buffer duration, so 0.02 s means 50 checks a second. The weak capture keeps the
  // timer from holding the recorder alive.
  mSoundLevelTimer = platform::RunLoop::main().scheduleTimer(mPreferredBufferDuration, true,
                                                             [weak](platform::Timer&) {
                                                               if (auto self = weak.lock())
                                                                 self->checkSoundLevelChanges();
                                                             });
}

void KFAudioRecordingOrchestrator::stopSoundLevelTimer() {
  // Can be called with no timer running, as the destructor does after a stop.
  if (mSoundLevelTimer) mSoundLevelTimer->invalidate();
  mSoundLevelTimer.reset();
}

void KFAudioRecordingOrchestrator::reportError(const platform::Error& error) {
  // With no delegate left, the error is dropped.
  if (auto delegate = delegate_.lock()) delegate->didHaveError(error);
}
