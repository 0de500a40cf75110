/*
 * Checks the input queues that stand in for a microphone: one that plays samples from memory or a
 * WAV file, and a fake that is fed by hand and can be told to fail. Captured supplies the callback
 * for the delivery tests and notes every buffer under a lock, since buffers arrive on another
 * thread than the test's. A queue needs its buffers allocated and enqueued before start, and the
 * virtual clock, installed before the queue is made, decides when paced buffers are due. WavFile's
 * reading and writing are tested here too.
 */
#include "platform/audio/AudioInputQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/audio/FakeAudioInputQueue.h"
#include "platform/audio/WavAudioInputQueue.h"
#include "platform/audio/WavFile.h"
#include "support/TempDir.h"

namespace {

using platform::AudioInputQueue;
using platform::WavAudioInputQueue;

// What a queue's callback saw: each buffer's size, first sample, thread and time.
struct Captured {
  std::mutex mutex;
  std::vector<size_t> sizes;
  std::vector<int16_t> firstSamples;
  std::vector<double> times;
  // Atomic because the test reads it without the mutex. Once set it stays set, so a single
  // delivery on the wrong thread is enough to be noticed.
  std::atomic<bool> onCallerThread{false};

  // The returned function keeps a pointer to this object, which must therefore outlive deliveries.
  // `caller` is the thread on which no buffer should arrive.
  AudioInputQueue::InputCallback callback(std::thread::id caller) {
    return [this, caller](const uint8_t* bytes, size_t length) {
      std::lock_guard lock(mutex);
      if (std::this_thread::get_id() == caller) onCallerThread = true;
      sizes.push_back(length);
      int16_t first;
      // Copied rather than read through a cast, as a byte pointer need not be aligned for int16_t.
      // A buffer must hold at least two bytes.
      std::memcpy(&first, bytes, 2);
      firstSamples.push_back(first);
      times.push_back(platform::nowSeconds());
    };
  }
  // Takes the mutex, so it must not be called with the mutex already held.
  size_t count() {
    std::lock_guard lock(mutex);
    return sizes.size();
  }
};

class WavAudioInputQueueTest : public testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<platform::VirtualClock>();
    platform::Clock::setCurrent(clock_);
  }
  void TearDown() override { platform::Clock::setCurrent(nullptr); }

  // Returns a queue that is ready to start. It must be called on the test's own thread, whose id
  // is handed to the callback. The checks are EXPECTs because ASSERT cannot be used in a function
  // that returns a value.
  std::shared_ptr<WavAudioInputQueue> make(std::vector<int16_t> samples,
                                           WavAudioInputQueue::Pacing pacing) {
    platform::AudioStatus status = -1;
    auto queue = WavAudioInputQueue::create(std::move(samples), pacing, platform::AudioFormat{},
                                            captured_.callback(std::this_thread::get_id()), status);
    EXPECT_EQ(status, 0);
    for (int i = 0; i < 3; ++i) {
      // 640 bytes are 320 samples of 16 bits, or 20 ms at 16,000 Hz. Three buffers are enqueued
      // once each, so a longer run depends on the queue using them again.
      EXPECT_EQ(queue->allocateBuffer(i, 640), 0);
      EXPECT_EQ(queue->enqueueBuffer(i), 0);
    }
    EXPECT_EQ(queue->setLevelMetering(true), 0);
    return queue;
  }

  std::shared_ptr<platform::VirtualClock> clock_;
  Captured captured_;
};

TEST_F(WavAudioInputQueueTest, PacedBuffersOnTheVirtualClockThenSilence) {
  // 50 ms of a ramp: two whole buffers and a half one, then digital silence.
  std::vector<int16_t> samples(800);
  // The ramp starts at 1, so a first sample of 0 can only be silence.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i + 1);
  auto queue = make(samples, WavAudioInputQueue::Pacing::Clock);
  const double start = clock_->now();
  ASSERT_EQ(queue->start(), 0);
  // In 100 ms a buffer falls due every 20 ms, which makes five.
  platform::RunLoop::main().runFor(0.1);
  ASSERT_EQ(queue->stop(), 0);
  const size_t delivered = captured_.count();
  platform::RunLoop::main().runFor(1);
  EXPECT_EQ(captured_.count(), delivered);  // nothing after stop

  ASSERT_EQ(delivered, 5u);
  EXPECT_FALSE(captured_.onCallerThread);
  for (size_t i = 0; i < delivered; ++i) {
    EXPECT_EQ(captured_.sizes[i], 640u);
    EXPECT_NEAR(captured_.times[i] - start, 0.02 * static_cast<double>(i + 1), 1e-9);
  }
  // Buffers begin at samples 1, 321 and 641. The third has 160 samples left and still arrives with
  // 640 bytes; the last two are silence.
  EXPECT_EQ(captured_.firstSamples, (std::vector<int16_t>{1, 321, 641, 0, 0}));
  EXPECT_TRUE(queue->reachedEndOfFile());
}

TEST_F(WavAudioInputQueueTest, MeteringIsTheRmsOfTheLastBuffer) {
  std::vector<int16_t> samples(320, 0);
  // 16384 / 32768 is 0.5 for both RMS and peak, while the plain mean of the alternating signs
  // would be 0.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 2 == 0) ? 16384 : -16384;
  auto queue = make(samples, WavAudioInputQueue::Pacing::Clock);
  ASSERT_EQ(queue->start(), 0);
  platform::RunLoop::main().runFor(0.02);
  AudioInputQueue::LevelMeter meter;
  ASSERT_EQ(queue->currentLevel(meter), 0);
  EXPECT_FLOAT_EQ(meter.averagePower, 0.5f);
  EXPECT_FLOAT_EQ(meter.peakPower, 0.5f);
  platform::RunLoop::main().runFor(0.02);  // silence after the end
  ASSERT_EQ(queue->currentLevel(meter), 0);
  EXPECT_FLOAT_EQ(meter.averagePower, 0.0f);
  queue->dispose();
  EXPECT_NE(queue->start(), 0);  // a disposed queue does not start again
}

TEST_F(WavAudioInputQueueTest, FastPacingDeliversTheFileAtOnce) {
  auto queue = make(std::vector<int16_t>(3200, 7), WavAudioInputQueue::Pacing::Fast);
  ASSERT_EQ(queue->start(), 0);
  platform::RunLoop::main().runFor(0);  // no virtual time passes
  // 3200 samples make ten buffers of 320. The lower bound leaves room for silence delivered after
  // the file's end.
  EXPECT_GE(captured_.count(), 10u);
  EXPECT_TRUE(queue->reachedEndOfFile());
  queue->stop();
}

TEST(WavFileTest, RoundTripAndClearErrors) {
  testsupport::TempDir dir;
  platform::WavFile wav;
  wav.samples = {1, -2, 32767, -32768};
  // write gives back an error, so a false result is success; read gives a value, so there false is
  // failure.
  ASSERT_FALSE(wav.write(dir / "a.wav"));
  auto read = platform::WavFile::read(dir / "a.wav");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->samples, wav.samples);
  EXPECT_EQ(read->sampleRate, 16000u);

  // The temporary stream closes at the end of this statement, so the bytes are on disk before read
  // opens the file.
  std::ofstream(dir / "b.wav") << "RIFF....WAVEjunk";
  EXPECT_FALSE(platform::WavFile::read(dir / "b.wav"));
  EXPECT_FALSE(platform::WavFile::read(dir / "missing.wav"));

  // A file in another format is refused by the input queue.
  wav.sampleRate = 8000;
  ASSERT_FALSE(wav.write(dir / "c.wav"));
  platform::AudioStatus status = 0;
  auto queue = WavAudioInputQueue::create(dir / "c.wav", WavAudioInputQueue::Pacing::Clock,
                                          platform::AudioFormat{}, {}, status);
  EXPECT_FALSE(queue);
  EXPECT_EQ(status, platform::kAudioStatusUnsupportedFormat);
}

TEST(FakeAudioInputQueueTest, FailsAtTheChosenStep) {
  using Step = platform::FakeAudioInputQueue::Step;
  std::shared_ptr<platform::FakeAudioInputQueue> made;
  auto factory = platform::FakeAudioInputQueue::factory(
      platform::FakeAudioInputQueue::Failure{Step::EnqueueBuffer, 42, 1},
      [&](std::shared_ptr<platform::FakeAudioInputQueue> q) { made = q; });
  platform::AudioStatus status = -1;
  auto queue = factory(platform::AudioFormat{}, {}, status);
  ASSERT_TRUE(queue);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(queue->allocateBuffer(0, 640), 0);
  EXPECT_EQ(queue->enqueueBuffer(0), 0);
  EXPECT_EQ(queue->allocateBuffer(1, 640), 0);
  EXPECT_EQ(queue->enqueueBuffer(1), 42);

  auto failing = platform::FakeAudioInputQueue::factory(
      platform::FakeAudioInputQueue::Failure{Step::NewInput, -3});
  EXPECT_FALSE(failing(platform::AudioFormat{}, {}, status));
  EXPECT_EQ(status, -3);
}

TEST(FakeAudioInputQueueTest, DeliversPushedBytesInBuffersOfTheQueueSize) {
  std::shared_ptr<platform::FakeAudioInputQueue> fake;
  Captured captured;
  platform::AudioStatus status = -1;
  auto queue = platform::FakeAudioInputQueue::factory(
      std::nullopt, [&](std::shared_ptr<platform::FakeAudioInputQueue> q) { fake = q; })(
      platform::AudioFormat{}, captured.callback(std::this_thread::get_id()), status);
  ASSERT_TRUE(queue);
  queue->allocateBuffer(0, 640);
  queue->enqueueBuffer(0);
  fake->push(std::vector<uint8_t>(1000, 1));  // not running: dropped
  // Waiting here makes sure the first push is dealt with before start; otherwise its bytes could
  // still count.
  fake->waitUntilIdle();
  ASSERT_EQ(queue->start(), 0);
  fake->push(std::vector<uint8_t>(1000, 1));
  fake->push(std::vector<uint8_t>(280, 2));
  fake->waitUntilIdle();
  // 1000 + 280 = 1280 bytes fill two buffers exactly, the second from 360 bytes of one push and
  // 280 of the next. Had the dropped 1000 been kept, there would be three.
  EXPECT_EQ(captured.sizes, (std::vector<size_t>{640, 640}));
  fake->push(std::vector<uint8_t>(100, 3));
  fake->waitUntilIdle();
  queue->flush();  // the partly filled buffer
  EXPECT_EQ(captured.sizes, (std::vector<size_t>{640, 640, 100}));
  queue->stop();
}

}  // namespace
