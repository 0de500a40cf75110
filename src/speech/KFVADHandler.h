#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/SerialQueue.h"
#include "speech/AudioStreamBasicDescription.h"
#include "speech/KFVADConfig.h"

struct WebRtcVadInst;
struct KFVadModel;

// Turns the detector's per-frame decisions into the start and end of one utterance: waiting for
// speech until a run of speech frames reaches the start threshold, then speech until a run of
// non-speech frames reaches the end threshold, then endpointed.
//
//   auto vad = std::make_shared<KFVADHandler>(KFVADConfig::init(), captureFormat);
//   vad->setup();                            // main thread: state 2
//   vad->processSamples(bytes, length);      // capture thread, once per buffer
//   if (vad->state() == KFVADHandler::kEndpointed) ...
//   vad->tearDown();                         // main thread: state 1
//
// setup and tearDown run on the main thread, processSamples on the capture thread; each does its
// work synchronously on the handler's serial queue, where alone the detector and the run
// counters are touched. state() may be read on any thread. A trailing partial 10 ms frame of a
// buffer is held and completed by the next buffer.
class KFVADHandler {
 public:
  enum State : int64_t { kIdle = 1, kWaitingForSpeech = 2, kSpeechStarted = 3, kEndpointed = 4 };

  // Keeps the config (nullptr: the default config at setup) and a copy of the format; state 1.
  // `model` replaces the detector's built-in model (tests and tools); it must outlive the
  // handler.
  KFVADHandler(std::shared_ptr<KFVADConfig> vadConfig,
               const AudioStreamBasicDescription& audioStreamFormat,
               const KFVadModel* model = nullptr);
  ~KFVADHandler();
  KFVADHandler(const KFVADHandler&) = delete;
  KFVADHandler& operator=(const KFVADHandler&) = delete;

  // In state 1: creates the detector and moves to state 2; otherwise nothing.
  void setup();
  // A new detector initialised with the config's threshold; when creating it fails, whatever
  // creation produced (null, or a handle the detector refuses on every call).
  WebRtcVadInst* createVADHandler();
  // Runs the detector over every whole 10 ms frame of the 16-bit PCM bytes and updates the
  // state once at the end of the buffer. Nothing in states 1 and 4.
  void processSamples(const void* samples, uint64_t length);
  // State 1; frees the detector.
  void tearDown();

  int64_t state() const { return state_.load(); }
  void setState(int64_t state) { state_.store(state); }

  std::shared_ptr<KFVADConfig> vadConfig() const { return mVADConfig; }
  // The run counters, read on the handler's queue.
  uint64_t consecutiveSpeechFrames();
  uint64_t consecutiveNoSpeechFrames();

 private:
  void processFrame(const uint8_t* bytes);

  std::shared_ptr<KFVADConfig> mVADConfig;
  AudioStreamBasicDescription mAudioStreamFormat;
  const KFVadModel* model_ = nullptr;
  WebRtcVadInst* mVADHandler = nullptr;
  // Every use of the detector and the counters runs here; callers wait for their work.
  std::shared_ptr<platform::SerialQueue> mVADQueue;
  uint64_t mConsecutiveSpeechFrames = 0;
  uint64_t mConsecutiveNoSpeechFrames = 0;
  std::atomic<int64_t> state_{kIdle};

  uint64_t frameLength_ = 0;        // samples per 10 ms frame
  std::vector<int16_t> frame_;      // one frame, aligned for the detector
  std::vector<uint8_t> heldBytes_;  // the start of a frame that the next buffer completes
};
