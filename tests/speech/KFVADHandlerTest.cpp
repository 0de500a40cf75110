#include "speech/KFVADHandler.h"

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "speech/KFVADConfig.h"
#include "speech/vad/KFVadInternal.h"
#include "speech/vad/VadTestModels.h"

namespace {

using vadtest::Audio;
using vadtest::concat;

TEST(KFVADConfigTest, DefaultsAndValidation) {
  auto config = KFVADConfig::init();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->lrtThreshold(), 1.6f);
  EXPECT_EQ(config->startpointingThreshold(), 22u);
  EXPECT_EQ(config->endpointingThreshold(), 60u);

  struct Case {
    float threshold;
    uint64_t start, end;
    bool valid;
  };
  const Case cases[] = {
      {0.0f, 1, 1, true},
      {1.6f, 22, 60, true},
      {-0.5f, 22, 60, false},
      {1.6f, 0, 60, false},
      {1.6f, 22, 0, false},
      {-0.0f, 1, 1, true},
      {std::numeric_limits<float>::quiet_NaN(), 22, 60, false},
      {std::numeric_limits<float>::infinity(), 22, 60, true},
  };
  for (const Case& c : cases) {
    auto made = KFVADConfig::initWithLrtThreshold(c.threshold, c.start, c.end);
    EXPECT_EQ(made != nullptr, c.valid) << c.threshold << " " << c.start << " " << c.end;
    if (made) {
      EXPECT_EQ(made->startpointingThreshold(), c.start);
    }
  }
}

// A handler on the crafted loudness model with the application's settings 1.6 / 22 / 60, fed in
// 20 ms buffers.
class KFVADHandlerTest : public ::testing::Test {
 protected:
  void make(std::shared_ptr<KFVADConfig> config, double rate = 16000.0) {
    handler_ =
        std::make_unique<KFVADHandler>(std::move(config), monoSigned16BitPcm(rate), model_.get());
  }
  void SetUp() override { make(KFVADConfig::init()); }

  // Feeds samples in buffers of `bufferBytes`; returns the state after each buffer.
  std::vector<int64_t> feed(const std::vector<int16_t>& samples, size_t bufferBytes = 640) {
    std::vector<int64_t> states;
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    const size_t total = samples.size() * 2;
    for (size_t at = 0; at < total; at += bufferBytes) {
      handler_->processSamples(bytes + at, std::min(bufferBytes, total - at));
      states.push_back(handler_->state());
    }
    return states;
  }

  std::unique_ptr<KFVadModel> model_ = vadtest::loudnessModel();
  std::unique_ptr<KFVADHandler> handler_;
  Audio audio_;
};

TEST_F(KFVADHandlerTest, IdleUntilSetupAndAfterTearDown) {
  EXPECT_EQ(handler_->state(), KFVADHandler::kIdle);
  feed(audio_.loud(50));
  EXPECT_EQ(handler_->state(), KFVADHandler::kIdle);
  EXPECT_EQ(handler_->consecutiveSpeechFrames(), 0u);
  EXPECT_EQ(handler_->consecutiveNoSpeechFrames(), 0u);

  handler_->setup();
  EXPECT_EQ(handler_->state(), KFVADHandler::kWaitingForSpeech);
  handler_->setup();  // only from state 1
  EXPECT_EQ(handler_->state(), KFVADHandler::kWaitingForSpeech);
  feed(Audio::silence(6));
  EXPECT_EQ(handler_->consecutiveNoSpeechFrames(), 6u);

  handler_->tearDown();
  EXPECT_EQ(handler_->state(), KFVADHandler::kIdle);
  feed(audio_.loud(50));
  EXPECT_EQ(handler_->state(), KFVADHandler::kIdle);
  EXPECT_EQ(handler_->consecutiveNoSpeechFrames(), 6u);
  handler_->tearDown();  // twice is harmless
  EXPECT_EQ(handler_->state(), KFVADHandler::kIdle);
}

TEST_F(KFVADHandlerTest, UtteranceStartsAfterElevenBuffersAndEndsAfterThirtyOne) {
  handler_->setup();
  // 10 frames of silence, 60 loud, then silence. Decisions: speech from frame 11 while the
  // 25 ms window still hears the loud part, i.e. through frame 72.
  const auto states = feed(concat({Audio::silence(10), audio_.loud(60), Audio::silence(80)}));
  std::vector<int64_t> expected(states.size(), KFVADHandler::kWaitingForSpeech);
  // Buffer 16 (index 15) holds frames 31 and 32, the 21st and 22nd speech frames.
  for (size_t b = 15; b < expected.size(); ++b) expected[b] = KFVADHandler::kSpeechStarted;
  // Non-speech from frame 73; the 60th non-speech frame is frame 132, in buffer 66.
  for (size_t b = 65; b < expected.size(); ++b) expected[b] = KFVADHandler::kEndpointed;
  EXPECT_EQ(states, expected);
}

TEST_F(KFVADHandlerTest, RunMustReachTheThresholdAtTheEndOfABuffer) {
  handler_->setup();
  feed(Audio::silence(10));
  // One buffer: 20 loud frames, then 3 silent; decisions are 22 speech frames, then one
  // non-speech frame, so the counter is 0 at the end of the buffer: no start.
  feed(concat({audio_.loud(20), Audio::silence(3)}), 23 * 320);
  EXPECT_EQ(handler_->state(), KFVADHandler::kWaitingForSpeech);
  EXPECT_EQ(handler_->consecutiveSpeechFrames(), 0u);
  EXPECT_EQ(handler_->consecutiveNoSpeechFrames(), 1u);
  // The same run ending a buffer starts the utterance.
  feed(concat({audio_.loud(20)}), 20 * 320);
  EXPECT_EQ(handler_->state(), KFVADHandler::kWaitingForSpeech);  // 20 so far
  feed(audio_.loud(2), 640);
  EXPECT_EQ(handler_->state(), KFVADHandler::kSpeechStarted);
}

TEST_F(KFVADHandlerTest, StatesOnlyMoveForward) {
  handler_->setup();
  feed(Audio::silence(500));  // long non-speech in state 2: never endpointed
  EXPECT_EQ(handler_->state(), KFVADHandler::kWaitingForSpeech);
  feed(audio_.loud(200));  // long speech in state 3: never back to waiting
  EXPECT_EQ(handler_->state(), KFVADHandler::kSpeechStarted);
  EXPECT_GE(handler_->consecutiveSpeechFrames(), 198u);
  feed(Audio::silence(70));
  EXPECT_EQ(handler_->state(), KFVADHandler::kEndpointed);

  // State 4 is final: buffers change neither state nor counters.
  const uint64_t noSpeech = handler_->consecutiveNoSpeechFrames();
  feed(audio_.loud(100));
  EXPECT_EQ(handler_->state(), KFVADHandler::kEndpointed);
  EXPECT_EQ(handler_->consecutiveNoSpeechFrames(), noSpeech);
  EXPECT_EQ(handler_->consecutiveSpeechFrames(), 0u);

  // Set up again: a fresh detector, but the counters carry on.
  handler_->tearDown();
  handler_->setup();
  EXPECT_EQ(handler_->state(), KFVADHandler::kWaitingForSpeech);
  EXPECT_EQ(handler_->consecutiveNoSpeechFrames(), noSpeech);
}

TEST_F(KFVADHandlerTest, PartialFramesAreHeldForTheNextBuffer) {
  // Ends in state 3, so every buffering processes every frame.
  const auto samples = concat({Audio::silence(10), audio_.loud(40), Audio::silence(50)});
  handler_->setup();
  feed(samples, 640);
  const uint64_t speech = handler_->consecutiveSpeechFrames();
  const uint64_t noSpeech = handler_->consecutiveNoSpeechFrames();
  const int64_t state = handler_->state();

  for (size_t bufferBytes : {1, 7, 333, 1000, 4096}) {
    SCOPED_TRACE(bufferBytes);
    KFVADHandler other(KFVADConfig::init(), monoSigned16BitPcm(), model_.get());
    other.setup();
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    for (size_t at = 0; at < samples.size() * 2; at += bufferBytes) {
      other.processSamples(bytes + at, std::min(bufferBytes, samples.size() * 2 - at));
    }
    EXPECT_EQ(other.state(), state);
    EXPECT_EQ(other.consecutiveSpeechFrames(), speech);
    EXPECT_EQ(other.consecutiveNoSpeechFrames(), noSpeech);
  }
  EXPECT_EQ(state, KFVADHandler::kSpeechStarted);
  EXPECT_EQ(noSpeech, 48u);
}

TEST_F(KFVADHandlerTest, RefusedFramesCountAsNonSpeech) {
  // At 8000 Hz the detector refuses every frame (-1): the utterance never starts.
  make(KFVADConfig::init(), 8000.0);
  handler_->setup();
  std::vector<int16_t> samples(8000, 3000);
  handler_->processSamples(samples.data(), samples.size() * 2);
  EXPECT_EQ(handler_->state(), KFVADHandler::kWaitingForSpeech);
  EXPECT_EQ(handler_->consecutiveNoSpeechFrames(), 100u);  // 80-sample frames
}

TEST_F(KFVADHandlerTest, MissingConfigGetsTheDefaultAtSetup) {
  make(nullptr);
  EXPECT_FALSE(handler_->vadConfig());
  handler_->setup();
  ASSERT_TRUE(handler_->vadConfig());
  EXPECT_EQ(handler_->vadConfig()->startpointingThreshold(), 22u);
  EXPECT_EQ(handler_->vadConfig()->endpointingThreshold(), 60u);
}

TEST_F(KFVADHandlerTest, DetectorGetsTheConfigThreshold) {
  make(KFVADConfig::initWithLrtThreshold(0.0f, 1, 1));
  WebRtcVadInst* handle = handler_->createVADHandler();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->initFlag, 42);
  EXPECT_EQ(handle->state->threshold, 0.0f);
  KFVadFree(handle);

  // Threshold 0 and counts of 1: the third frame starts the utterance.
  handler_->setup();
  feed(Audio::silence(2), 640);
  EXPECT_EQ(handler_->state(), KFVADHandler::kWaitingForSpeech);
  feed(Audio::silence(1), 320);
  EXPECT_EQ(handler_->state(), KFVADHandler::kSpeechStarted);
}

TEST_F(KFVADHandlerTest, CaptureThreadAndMainThreadShareTheHandler) {
  handler_->setup();
  const auto samples = concat({Audio::silence(10), audio_.loud(40), Audio::silence(70)});
  std::thread capture([&] { feed(samples); });
  for (int i = 0; i < 200; ++i) (void)handler_->consecutiveSpeechFrames();
  capture.join();
  EXPECT_EQ(handler_->state(), KFVADHandler::kEndpointed);
  handler_->tearDown();
}

}  // namespace
