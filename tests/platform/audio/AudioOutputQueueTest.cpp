/*
 * Plays the packets of an MP3 fixture through AudioOutputQueue in virtual time and checks when, in
 * what order and on which thread buffers come back. A recording sink takes the place of the
 * speakers, and Heard gathers the calls from the queue's buffer callback and running listener. The
 * usual path is to fill and enqueue buffers, start, stop, and then run the main loop until the
 * listener has reported the end. The last test uses no sink of its own and lets an environment
 * variable send the output to a WAV file.
 */
#include "platform/audio/AudioOutputQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/audio/AudioFileStream.h"
#include "platform/audio/RecordingAudioOutputSink.h"
#include "platform/audio/WavFile.h"
#include "support/TempDir.h"
#include "support/VirtualTimeTest.h"

namespace {

using platform::AudioFileStream;
using platform::AudioOutputQueue;
using platform::AudioQueueBuffer;
using platform::AudioStreamPacketDescription;

// A missing fixture gives an empty string rather than an error; it is noticed later, when the
// tests check how many packets were parsed.
std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(ZUB_SOURCE_DIR) + "/tests/platform/audio/fixtures/" + name,
                   std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The packets of an MP3 file and its format.
struct Mp3 {
  std::vector<std::string> packets;
  platform::AudioFormat format;
};

// Copies each packet out on its own, so a tag or stray bytes between frames are gone and the tests
// can pack any range of packets into a buffer. If no frame is found, the packets stay empty and
// the format keeps its defaults.
Mp3 parse(const std::string& file) {
  Mp3 mp3;
  platform::AudioStatus status = 0;
  auto parser = AudioFileStream::open(
      AudioFileStream::kFileTypeMP3,
      [&](AudioFileStream& s, AudioFileStream::Property) { s.dataFormat(mp3.format); },
      [&](uint32_t, uint32_t count, const uint8_t* data, const AudioStreamPacketDescription* d) {
        for (uint32_t i = 0; i < count; ++i) {
          mp3.packets.emplace_back(reinterpret_cast<const char*>(data) + d[i].startOffset,
                                   d[i].dataByteSize);
        }
      },
      status);
  parser->parseBytes(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  return mp3;
}

// What the queue's callbacks saw.
struct Heard {
  // Guards all the fields below, which the queue's thread writes while the test reads. It is not
  // recursive: the two getters lock it themselves and must not be called with it held.
  std::mutex mutex;
  std::vector<AudioQueueBuffer*> returned;
  std::vector<double> returnTimes;
  std::vector<uint32_t> running;
  bool onTestThread = false;

  size_t returnedCount() {
    std::lock_guard lock(mutex);
    return returned.size();
  }
  std::vector<uint32_t> runningStates() {
    std::lock_guard lock(mutex);
    return running;
  }
};

class AudioOutputQueueTest : public testsupport::VirtualTimeTest {
 protected:
  void SetUp() override {
    VirtualTimeTest::SetUp();
    // The factory has to be in place before newOutput, or the queue would not get the recording
    // sink.
    AudioOutputQueue::setSinkFactory(recording_->factory());
    mp3_ = parse(readFixture("hello.mp3"));
    ASSERT_GT(mp3_.packets.size(), 20u);
    platform::AudioStatus status = -1;
    const auto testThread = std::this_thread::get_id();
    queue_ = AudioOutputQueue::newOutput(
        mp3_.format,
        [this, testThread](AudioOutputQueue&, AudioQueueBuffer* buffer) {
          std::lock_guard lock(heard_.mutex);
          heard_.returned.push_back(buffer);
          heard_.returnTimes.push_back(platform::nowSeconds());
          if (std::this_thread::get_id() == testThread) heard_.onTestThread = true;
        },
        status);
    ASSERT_EQ(status, platform::kAudioStatusOk);
    ASSERT_TRUE(queue_);
    ASSERT_EQ(queue_->addRunningListener([this](AudioOutputQueue& q) {
      // 9 is neither of the two expected states, so it would show up in the list if isRunning left
      // the value alone. The queue is asked before the lock is taken, so the test's mutex is not
      // held during a call into the queue.
      uint32_t running = 9;
      q.isRunning(running);
      std::lock_guard lock(heard_.mutex);
      heard_.running.push_back(running);
    }),
              platform::kAudioStatusOk);
    for (auto& buffer : buffers_) {
      // 0x20000 is 131,072 bytes, and the tests rely on the whole fixture's packets fitting into
      // one such buffer.
      ASSERT_EQ(queue_->allocateBuffer(0x20000, &buffer), platform::kAudioStatusOk);
    }
  }
  void TearDown() override {
    // Also runs when SetUp stopped early, hence the check. The queue goes first because its
    // callbacks point into this fixture; the loop then runs once more before the virtual time is
    // taken down.
    if (queue_) queue_->dispose(true);
    queue_.reset();
    platform::RunLoop::main().runFor(1);
    AudioOutputQueue::setSinkFactory(nullptr);
    VirtualTimeTest::TearDown();
  }

  // Copies packets [first, last) into `buffer` and enqueues it.
  void enqueue(AudioQueueBuffer* buffer, size_t first, size_t last) {
    std::vector<AudioStreamPacketDescription> descriptions;
    uint32_t filled = 0;
    for (size_t i = first; i < last; ++i) {
      const std::string& packet = mp3_.packets[i];
      std::memcpy(buffer->audioData.data() + filled, packet.data(), packet.size());
      descriptions.push_back({filled, 0, static_cast<uint32_t>(packet.size())});
      filled += static_cast<uint32_t>(packet.size());
    }
    buffer->audioDataByteSize = filled;
    ASSERT_EQ(queue_->enqueueBuffer(buffer, static_cast<uint32_t>(descriptions.size()),
                                    descriptions.data()),
              platform::kAudioStatusOk);
  }
  // With 576 frames per packet at 22,050 Hz, ten packets last 5760 / 22050, about 0.261 seconds.
  double secondsOf(size_t packets) const {
    return static_cast<double>(packets * mp3_.format.framesPerPacket) / mp3_.format.sampleRate;
  }

  std::shared_ptr<platform::RecordingAudioOutputSink> recording_ =
      std::make_shared<platform::RecordingAudioOutputSink>();
  Mp3 mp3_;
  std::shared_ptr<AudioOutputQueue> queue_;
  AudioQueueBuffer* buffers_[3] = {};
  Heard heard_;
};

TEST_F(AudioOutputQueueTest, PlaysBuffersInOrderAndGivesEachBackWhenItHasPlayed) {
  // With an odd number of packets the second buffer gets the extra one.
  const size_t half = mp3_.packets.size() / 2;
  enqueue(buffers_[0], 0, half);
  enqueue(buffers_[1], half, mp3_.packets.size());
  const double start = platform::nowSeconds();
  ASSERT_EQ(queue_->start(), platform::kAudioStatusOk);
  // Asked for right after start: stop(false) lets both buffers play out, and the listener then
  // reports 0 after its 1.
  ASSERT_EQ(queue_->stop(false), platform::kAudioStatusOk);
  auto& loop = platform::RunLoop::main();
  ASSERT_TRUE(loop.runUntil([&] { return heard_.runningStates().size() == 2; }, 60));

  // Has to come before the lock below, since runningStates takes the same mutex and would block
  // forever.
  EXPECT_EQ(heard_.runningStates(), (std::vector<uint32_t>{1, 0}));
  std::lock_guard lock(heard_.mutex);
  EXPECT_EQ(heard_.returned, (std::vector<AudioQueueBuffer*>{buffers_[0], buffers_[1]}));
  EXPECT_FALSE(heard_.onTestThread);
  // Each buffer comes back when its audio has played; a decoder may hold one frame back.
  const double frame = secondsOf(1);
  EXPECT_NEAR(heard_.returnTimes[0] - start, secondsOf(half), 2 * frame);
  EXPECT_NEAR(heard_.returnTimes[1] - start, secondsOf(mp3_.packets.size()), 2 * frame);

  // The buffers reached the output as they were enqueued.
  auto buffers = recording_->buffers();
  ASSERT_EQ(buffers.size(), 2u);
  // The second buffer's first description must lead to the packet at index `half`, which ties the
  // descriptions to the bytes they were enqueued with.
  EXPECT_EQ(buffers[0].descriptions.size(), half);
  EXPECT_EQ(buffers[1].bytes.substr(buffers[1].descriptions[0].startOffset,
                                    buffers[1].descriptions[0].dataByteSize),
            mp3_.packets[half]);
  EXPECT_EQ(recording_->sampleRate(), mp3_.format.sampleRate);
  EXPECT_NEAR(static_cast<double>(recording_->framesPlayed()),
              static_cast<double>(mp3_.packets.size() * mp3_.format.framesPerPacket),
              2.0 * mp3_.format.framesPerPacket);
}

TEST_F(AudioOutputQueueTest, ImmediateStopDropsTheRestAndGivesEveryBufferBack) {
  const size_t half = mp3_.packets.size() / 2;
  enqueue(buffers_[0], 0, half);
  enqueue(buffers_[1], half, mp3_.packets.size());
  queue_->start();
  auto& loop = platform::RunLoop::main();
  // Stops halfway through the first buffer, a quarter of the way into the file, so neither buffer
  // can have finished.
  loop.runFor(secondsOf(half) / 2);
  EXPECT_EQ(heard_.returnedCount(), 0u);
  const double stoppedAt = platform::nowSeconds();
  ASSERT_EQ(queue_->stop(true), platform::kAudioStatusOk);
  ASSERT_TRUE(loop.runUntil([&] { return heard_.runningStates().size() == 2; }, 60));
  // Virtual time moves only as the loop runs, so an exact comparison is possible: waiting for the
  // audio to end would have changed it.
  EXPECT_EQ(platform::nowSeconds(), stoppedAt);  // at once, not after the audio
  EXPECT_EQ(heard_.returnedCount(), 2u);
  EXPECT_EQ(heard_.runningStates(), (std::vector<uint32_t>{1, 0}));
  ASSERT_EQ(recording_->discards().size(), 1u);
  // The first buffer was cut off, so fewer frames than it held may have been played.
  EXPECT_LT(recording_->framesPlayed(), half * mp3_.format.framesPerPacket);
  // Nothing more comes back later.
  loop.runFor(secondsOf(mp3_.packets.size()));
  EXPECT_EQ(heard_.returnedCount(), 2u);
}

// Unlike an immediate stop, dispose gives no buffer back and reports no final 0. The loop runs a
// second longer than the audio so that a late call would be seen.
TEST_F(AudioOutputQueueTest, DisposeEndsEveryCallback) {
  enqueue(buffers_[0], 0, mp3_.packets.size());
  queue_->start();
  auto& loop = platform::RunLoop::main();
  ASSERT_TRUE(loop.runUntil([&] { return heard_.runningStates().size() == 1; }, 60));
  ASSERT_EQ(queue_->dispose(true), platform::kAudioStatusOk);
  loop.runFor(secondsOf(mp3_.packets.size()) + 1);
  EXPECT_EQ(heard_.returnedCount(), 0u);
  EXPECT_EQ(heard_.runningStates(), (std::vector<uint32_t>{1}));
  EXPECT_EQ(recording_->closes(), 1);
  EXPECT_EQ(queue_->start(), platform::kAudioStatusInvalidState);
}

TEST_F(AudioOutputQueueTest, RefusesBuffersItCannotPlay) {
  // Large enough and with a valid size, so the only thing wrong with it is that the queue did not
  // allocate it.
  AudioQueueBuffer foreign;
  foreign.audioData.resize(16);
  foreign.audioDataByteSize = 4;
  EXPECT_EQ(queue_->enqueueBuffer(&foreign, 0, nullptr), platform::kAudioQueueInvalidBuffer);
  buffers_[0]->audioDataByteSize = 0;
  EXPECT_EQ(queue_->enqueueBuffer(buffers_[0], 0, nullptr), platform::kAudioQueueBufferEmpty);
  buffers_[0]->audioDataByteSize = 100;
  // A packet must end within audioDataByteSize, which is 100 here: 90 + 20 = 110 is too far, while
  // 80 + 20 = 100 below just fits.
  const AudioStreamPacketDescription outside{90, 0, 20};
  EXPECT_EQ(queue_->enqueueBuffer(buffers_[0], 1, &outside), platform::kAudioQueueInvalidBuffer);
  const AudioStreamPacketDescription inside{80, 0, 20};
  EXPECT_EQ(queue_->enqueueBuffer(buffers_[0], 1, &inside), platform::kAudioStatusOk);
  // The queue was not started, so the buffer is still waiting in it and cannot be enqueued a
  // second time.
  EXPECT_EQ(queue_->enqueueBuffer(buffers_[0], 1, &inside), platform::kAudioQueueInvalidBuffer);
  AudioQueueBuffer* none = nullptr;
  EXPECT_EQ(queue_->allocateBuffer(0, &none), platform::kAudioStatusInvalidParameter);

  platform::AudioFormat pcm;
  platform::AudioStatus status = 0;
  EXPECT_FALSE(AudioOutputQueue::newOutput(pcm, {}, status));
  EXPECT_EQ(status, platform::kAudioStatusUnsupportedFormat);
}

// Sets no sink factory, so the queue chooses its output by itself, from the environment variable.
class WavAudioOutputTest : public testsupport::VirtualTimeTest {};

TEST_F(WavAudioOutputTest, FileReceivesEveryPlaybackOfTheProcess) {
  testsupport::TempDir dir;
  const auto path = dir.path() / "out.wav";
  const Mp3 mp3 = parse(readFixture("hello.mp3"));
  ASSERT_FALSE(mp3.packets.empty());
  // Set before the first queue is made and kept for both, so the two playbacks go into one file.
  setenv("ZUB_AUDIO_OUTPUT", path.c_str(), 1);
  size_t expectedFrames = 0;
  for (int playback = 0; playback < 2; ++playback) {
    platform::AudioStatus status = -1;
    // -1 means that nothing has been reported, so the wait for 0 below cannot end before the queue
    // has really stopped. Declared before the queue, it outlives the listener that refers to it.
    std::atomic<int> running{-1};
    auto queue = AudioOutputQueue::newOutput(mp3.format, {}, status);
    ASSERT_TRUE(queue);
    queue->addRunningListener([&](AudioOutputQueue& q) {
      uint32_t r = 0;
      q.isRunning(r);
      running = static_cast<int>(r);
    });
    AudioQueueBuffer* buffer = nullptr;
    queue->allocateBuffer(0x20000, &buffer);
    std::vector<AudioStreamPacketDescription> descriptions;
    uint32_t filled = 0;
    for (const std::string& packet : mp3.packets) {
      std::memcpy(buffer->audioData.data() + filled, packet.data(), packet.size());
      descriptions.push_back({filled, 0, static_cast<uint32_t>(packet.size())});
      filled += static_cast<uint32_t>(packet.size());
    }
    buffer->audioDataByteSize = filled;
    queue->enqueueBuffer(buffer, static_cast<uint32_t>(descriptions.size()), descriptions.data());
    queue->start();
    queue->stop(false);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return running == 0; }, 30));
    queue->dispose(false);
    queue.reset();
    expectedFrames += mp3.packets.size() * mp3.format.framesPerPacket;
    // The queue is gone, but its audio may not be in the file yet, so the file is read again until
    // it is long enough. An unreadable file counts as not ready.
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
          auto wav = platform::WavFile::read(path);
          // Allows two packets to be missing, and adds them on the left so that unsigned
          // arithmetic cannot wrap. Comparing samples with frames needs a fixture with one
          // channel.
          return wav && wav->samples.size() + 2 * mp3.format.framesPerPacket >= expectedFrames;
        },
        30));
  }
  unsetenv("ZUB_AUDIO_OUTPUT");
  auto wav = platform::WavFile::read(path);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->sampleRate, static_cast<uint32_t>(mp3.format.sampleRate));
  // Two packets of tolerance for each of the two playbacks.
  EXPECT_NEAR(static_cast<double>(wav->samples.size()), static_cast<double>(expectedFrames),
              4.0 * mp3.format.framesPerPacket);
  // Speech, not silence.
  int peak = 0;
  // Widened to int first, since the absolute value of -32768 does not fit into 16 bits.
  for (int16_t s : wav->samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_GT(peak, 1000);
}

}  // namespace
