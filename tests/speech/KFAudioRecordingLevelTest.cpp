// The recorder's level meter: the queue's average power times 12, at most 1, told to the
// delegate only when it changes; and the size of its buffers.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/RunLoop.h"
#include "platform/audio/FakeAudioInputQueue.h"
#include "speech/AudioStreamBasicDescription.h"
#include "speech/KFAudioRecordingOrchestatorDelegate.h"
#include "speech/KFAudioRecordingOrchestrator.h"
#include "speech/KFError.h"

namespace {

class LevelListener : public KFAudioRecordingOrchestatorDelegate {
 public:
  void didReadyForRecording() override {}
  void didStartRecording() override {}
  void didRecordAudio(const void*, uint64_t) override {}
  void didStopRecording() override {}
  void didDetectSoundLevelChange(double level) override { levels.push_back(level); }
  void didHaveError(const platform::Error& error) override {
    ++errors;
    lastError = error;
  }
  std::vector<double> levels;
  int errors = 0;
  platform::Error lastError;
};

// One 20 ms buffer of a constant sample value.
std::vector<uint8_t> buffer(int16_t value) {
  std::vector<int16_t> samples(320, value);
  std::vector<uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// A recorder recording from a fake input queue, its reports kept by a listener.
class KFAudioRecordingLevelTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::AudioInputQueue::setFactory(platform::FakeAudioInputQueue::factory(
        std::nullopt,
        [this](std::shared_ptr<platform::FakeAudioInputQueue> made) { queue = std::move(made); }));
    recorder->setDelegate(listener);
    recorder->startRecording();
    ASSERT_TRUE(queue);
  }
  void TearDown() override { platform::AudioInputQueue::setFactory(nullptr); }

  std::shared_ptr<platform::FakeAudioInputQueue> queue;
  std::shared_ptr<LevelListener> listener = std::make_shared<LevelListener>();
  std::shared_ptr<KFAudioRecordingOrchestrator> recorder =
      KFAudioRecordingOrchestrator::create(monoSigned16BitPcm(), 0.02);
};

TEST_F(KFAudioRecordingLevelTest, TheLevelIsTwelveTimesThePowerAtMostOneAndToldOnChange) {
  auto& loop = platform::RunLoop::main();

  struct Step {
    int16_t sample;
    double level;  // the expected soundLevel()
    bool reported;
  };
  // 1365 / 32768 x 12 is just under a half; 8000 / 32768 x 12 is well over 1.
  const Step steps[] = {
      {0, 0, false},  // silence: unchanged from the start, nothing told
      {1365, 1365.0 / 32768 * 12, true},
      {1365, 1365.0 / 32768 * 12, false},  // the same level again: nothing told
      {8000, 1, true},                     // clamped to 1
      {-8000, 1, false},                   // louder still, still 1
      {0, 0, true},
  };
  size_t reports = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.sample);
    queue->push(buffer(step.sample));
    queue->waitUntilIdle();
    EXPECT_NEAR(recorder->soundLevel(), step.level, 1e-4);
    recorder->checkSoundLevelChanges();
    loop.runPending();
    if (step.reported) ++reports;
    ASSERT_EQ(listener->levels.size(), reports);
    if (step.reported) {
      EXPECT_NEAR(listener->levels.back(), step.level, 1e-4);
    }
  }
  recorder->stopRecording();
  loop.runPending();
  EXPECT_EQ(listener->errors, 0);
}

// A microphone unplugged while recording delivers nothing more: the meter's next look reports it
// once, as an audio error that says which, and stops looking at the level.
TEST_F(KFAudioRecordingLevelTest, AMicrophoneLostWhileRecordingIsReportedOnce) {
  auto& loop = platform::RunLoop::main();
  recorder->checkSoundLevelChanges();
  loop.runPending();
  EXPECT_EQ(listener->errors, 0);

  queue->loseDevice();
  queue->push(buffer(8000));  // nothing arrives from a lost device
  queue->waitUntilIdle();
  recorder->checkSoundLevelChanges();
  recorder->checkSoundLevelChanges();
  loop.runPending();
  EXPECT_EQ(listener->errors, 1);
  EXPECT_EQ(listener->lastError.code, KFErrorCodeAudioSetup);
  EXPECT_EQ(KFError::audioStatus(listener->lastError), platform::kAudioStatusDeviceLost);
  EXPECT_TRUE(listener->levels.empty());
  recorder->stopRecording();
}

TEST_F(KFAudioRecordingLevelTest, BuffersHoldTheDurationUpToTheCap) {
  struct Case {
    double seconds;
    uint64_t bytes;
  };
  const Case cases[] = {
      {0.02, 640}, {1, 32000}, {10.239, 327648}, {10.24, 327680}, {20, 327680}, {0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recorder->bufferSizeForDuration(c.seconds), c.bytes) << c.seconds;
  }
}

}  // namespace
