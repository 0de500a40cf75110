/*
 * Cuts incoming PCM into 10 ms frames, has the detector judge each one and turns runs of equal
 * decisions into state changes. setup creates the detector, processSamples feeds it and moves the
 * state, and tearDown frees it and returns to idle. The detector, held bytes and run counters are
 * shared by these calls and are touched on the serial queue once the handler is in use.
 */
#include "speech/KFVADHandler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "speech/vad/KFVad.h"
#include "speech/vad/KFVadInternal.h"

namespace {

constexpr double kFrameSeconds = 0.01;
constexpr double kHighestSampleRate = 1e6;
constexpr const char* kQueueLabel = "com.tarnix.saltmarsh.kelpfield.VADQueue";

}  // namespace

KFVADHandler::KFVADHandler(std::shared_ptr<KFVADConfig> vadConfig,
                           const AudioStreamBasicDescription& audioStreamFormat,
                           const KFVadModel* model)
    : mVADConfig(std::move(vadConfig)),
      mAudioStreamFormat(audioStreamFormat),
      model_(model),
      mVADQueue(platform::SerialQueue::create(kQueueLabel)) {
  const double rate = mAudioStreamFormat.mSampleRate;
  // Bounds the rate before the cast, since converting NaN or a huge double to an integer is
  // undefined. At 16000 Hz a frame is 160 samples, or 320 bytes. A refused rate, or one below 100
  // Hz, leaves the length 0, and processSamples then skips the audio.
  if (std::isfinite(rate) && rate > 0 && rate <= kHighestSampleRate) {
    frameLength_ = static_cast<uint64_t>(rate * kFrameSeconds);
  }
  frame_.resize(frameLength_);
  heldBytes_.reserve(frameLength_ * sizeof(int16_t));
}

KFVADHandler::~KFVADHandler() {
  // A handler dropped without tearDown must not leak its detector.
  if (mVADHandler != nullptr) KFVadFree(mVADHandler);
}

void KFVADHandler::setup() {
  if (state() != kIdle) return;
  // Has to happen before state 2, because processSamples dereferences the config without a null
  // check.
  if (!mVADConfig) mVADConfig = KFVADConfig::init();
  mVADQueue->sync([this] {
    // setState is public, so being idle does not prove that no detector is left from before.
    if (mVADHandler != nullptr) KFVadFree(mVADHandler);
    mVADHandler = createVADHandler();
    heldBytes_.clear();
    setState(kWaitingForSpeech);
  });
}

WebRtcVadInst* KFVADHandler::createVADHandler() {
  WebRtcVadInst* handle = nullptr;
  if (KFVadCreate(&handle) != 0) return handle;
  if (model_ != nullptr) {
    KFVadInitWithModel(handle, *model_);
  } else {
    KFVadInit(handle);
  }
  const float threshold =
      mVADConfig ? mVADConfig->lrtThreshold() : KFVADConfig::init()->lrtThreshold();
  KFVadSetThreshold(handle, threshold);
  return handle;
}

void KFVADHandler::processSamples(const void* samples, uint64_t length) {
  mVADQueue->sync([&] {
    // The state is read once per buffer, so one buffer moves it by at most one step, however long
    // it is.
    const int64_t current = state();
    if (current == kIdle || current == kEndpointed) return;
    const uint64_t bytesPerFrame = mAudioStreamFormat.mBytesPerFrame;
    const uint64_t frameBytes = frameLength_ * sizeof(int16_t);
    if (samples != nullptr && bytesPerFrame != 0 && frameBytes != 0) {
      const auto* bytes = static_cast<const uint8_t*>(samples);
      if (!heldBytes_.empty()) {
        // Completes the held frame first so that samples stay in order. With 320-byte frames, a
        // 500-byte buffer yields one frame and holds 180 bytes; the next 500 bytes give 140 to
        // that frame, yield another whole one and leave 40 held.
        const uint64_t take = std::min<uint64_t>(frameBytes - heldBytes_.size(), length);
        heldBytes_.insert(heldBytes_.end(), bytes, bytes + take);
        bytes += take;
        length -= take;
        if (heldBytes_.size() == frameBytes) {
          processFrame(heldBytes_.data());
          heldBytes_.clear();
        }
      }
      for (; length >= frameBytes; bytes += frameBytes, length -= frameBytes) processFrame(bytes);
      heldBytes_.insert(heldBytes_.end(), bytes, bytes + length);
    }
    // Compares the runs as they stand after the buffer's last frame; a speech run broken earlier
    // in the same buffer has already been reset to 0.
    if (current == kWaitingForSpeech &&
        mConsecutiveSpeechFrames >= mVADConfig->startpointingThreshold()) {
      setState(kSpeechStarted);
    } else if (current == kSpeechStarted &&
               mConsecutiveNoSpeechFrames >= mVADConfig->endpointingThreshold()) {
      setState(kEndpointed);
    }
  });
}

void KFVADHandler::processFrame(const uint8_t* bytes) {
  // The copy gives the detector aligned 16-bit samples, since the incoming bytes may start at any
  // address.
  std::memcpy(frame_.data(), bytes, frame_.size() * sizeof(int16_t));
  const int32_t result =
      KFVadProcess(mVADHandler, static_cast<int32_t>(mAudioStreamFormat.mSampleRate), frame_.data(),
                   static_cast<int32_t>(frame_.size()));
  // Any result other than 1, including a detector error, counts as non-speech and ends the speech
  // run.
  if (result == 1) {
    ++mConsecutiveSpeechFrames;
    mConsecutiveNoSpeechFrames = 0;
  } else {
    ++mConsecutiveNoSpeechFrames;
    mConsecutiveSpeechFrames = 0;
  }
}

void KFVADHandler::tearDown() {
  mVADQueue->sync([this] {
    // Blocks that run on the queue after this one see the idle state and return before touching
    // the freed detector.
    setState(kIdle);
    heldBytes_.clear();
    if (mVADHandler != nullptr) {
      KFVadFree(mVADHandler);
      // Cleared so that neither the destructor nor a later setup frees it a second time.
      mVADHandler = nullptr;
    }
  });
}

uint64_t KFVADHandler::consecutiveSpeechFrames() {
  uint64_t value = 0;
  // Reading on the queue waits for a running processSamples, so the value is never from the middle
  // of a buffer.
  mVADQueue->sync([&] { value = mConsecutiveSpeechFrames; });
  return value;
}

uint64_t KFVADHandler::consecutiveNoSpeechFrames() {
  uint64_t value = 0;
  mVADQueue->sync([&] { value = mConsecutiveNoSpeechFrames; });
  return value;
}
