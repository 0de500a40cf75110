// Without speakers an output queue plays into nothing, in time, and says so once per process; an
// output that fails for another reason still fails.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/RunLoop.h"
#include "platform/audio/AudioFileStream.h"
#include "platform/audio/AudioOutputQueue.h"
#include "support/VirtualTimeTest.h"

namespace {

using platform::AudioOutputQueue;
using platform::AudioQueueBuffer;
using platform::AudioStatus;
using platform::AudioStreamPacketDescription;

// An output whose open always gives `status` (kAudioStatusNoDevice: no speakers).
class UnopenableSink : public platform::AudioOutputSink {
 public:
  explicit UnopenableSink(AudioStatus status) : status_(status) {}
  AudioStatus open(uint32_t, uint32_t) override { return status_; }
  // The sink never opened, so audio sent to it would mean the queue had ignored the status; a
  // single write fails the test.
  void write(const int16_t*, size_t, double) override { ADD_FAILURE() << "written to"; }

 private:
  AudioStatus status_;
};

class AudioOutputMissingDeviceTest : public testsupport::VirtualTimeTest {
 protected:
  // Reads the fixture and keeps its bytes, format and packet descriptions, from which the first
  // test fills a buffer. The handler set here counts the reports of a missing device.
  void SetUp() override {
    VirtualTimeTest::SetUp();
    AudioOutputQueue::setMissingDeviceHandler([this] { ++reported_; });
    std::ifstream in(std::string(ZUB_SOURCE_DIR) + "/tests/platform/audio/fixtures/hello.mp3",
                     std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    mp3_ = bytes.str();
    AudioStatus status = 0;
    auto parser = platform::AudioFileStream::open(
        platform::AudioFileStream::kFileTypeMP3,
        [this](platform::AudioFileStream& s, platform::AudioFileStream::Property) {
          s.dataFormat(format_);
        },
        [this](uint32_t, uint32_t count, const uint8_t*, const AudioStreamPacketDescription* d) {
          // Only the descriptions are kept, to be used later against a copy of the whole file. The
          // file is therefore parsed in one call: pieces could leave offsets counted from
          // different starts.
          descriptions_.insert(descriptions_.end(), d, d + count);
        },
        status);
    parser->parseBytes(reinterpret_cast<const uint8_t*>(mp3_.data()), mp3_.size());
    ASSERT_FALSE(descriptions_.empty());
  }
  // Factory and handler belong to the process, not to a queue, and the handler points at this
  // fixture. Both must be cleared before the fixture goes away.
  void TearDown() override {
    AudioOutputQueue::setSinkFactory(nullptr);
    AudioOutputQueue::setMissingDeviceHandler(nullptr);
    VirtualTimeTest::TearDown();
  }

  // Must be called before newQueue, so that the queue finds this factory when it opens its output.
  void useSink(AudioStatus openStatus) {
    AudioOutputQueue::setSinkFactory(
        [openStatus] { return std::make_shared<UnopenableSink>(openStatus); });
  }

  std::shared_ptr<AudioOutputQueue> newQueue(AudioStatus& status) {
    return AudioOutputQueue::newOutput(
        format_, [this](AudioOutputQueue&, AudioQueueBuffer*) { ++returned_; }, status);
  }

  std::string mp3_;
  platform::AudioFormat format_;
  std::vector<AudioStreamPacketDescription> descriptions_;
  // Atomic, as an output queue may call back on a thread other than the test's.
  std::atomic<int> reported_{0};
  std::atomic<int> returned_{0};
};

TEST_F(AudioOutputMissingDeviceTest, WithoutSpeakersQueuesPlayIntoNothingAndItIsSaidOnce) {
  useSink(platform::kAudioStatusNoDevice);
  AudioStatus status = -1;
  auto first = newQueue(status);
  ASSERT_TRUE(first);
  EXPECT_EQ(status, platform::kAudioStatusOk);
  auto second = newQueue(status);
  ASSERT_TRUE(second);
  // Both queues met the missing device, yet the count stays at 1.
  EXPECT_EQ(reported_.load(), 1);

  // What is enqueued "plays" and every buffer comes back, so the owner carries on.
  AudioQueueBuffer* buffer = nullptr;
  ASSERT_EQ(first->allocateBuffer(static_cast<uint32_t>(mp3_.size()), &buffer),
            platform::kAudioStatusOk);
  std::memcpy(buffer->audioData.data(), mp3_.data(), mp3_.size());
  buffer->audioDataByteSize = static_cast<uint32_t>(mp3_.size());
  ASSERT_EQ(first->enqueueBuffer(buffer, static_cast<uint32_t>(descriptions_.size()),
                                 descriptions_.data()),
            platform::kAudioStatusOk);
  ASSERT_EQ(first->start(), platform::kAudioStatusOk);
  // stop(false) lets the enqueued audio run to its end, so the buffer is expected back after its
  // playing time. The wait allows 30 seconds of the test's virtual time.
  ASSERT_EQ(first->stop(false), platform::kAudioStatusOk);
  EXPECT_TRUE(platform::RunLoop::main().runUntil([this] { return returned_ == 1; }, 30));
  first->dispose(true);
  second->dispose(true);
  // Gives work still waiting on the main loop a chance to run while the fixture that the callbacks
  // point at exists.
  platform::RunLoop::main().runFor(1);
}

TEST_F(AudioOutputMissingDeviceTest, AnOutputThatFailsForAnotherReasonStillFails) {
  useSink(platform::kAudioStatusUnsupportedFormat);
  // Starts as success, so the error checked below must come from newOutput. The count of 0 shows
  // that this error is not reported as a missing device.
  AudioStatus status = 0;
  EXPECT_FALSE(newQueue(status));
  EXPECT_EQ(status, platform::kAudioStatusUnsupportedFormat);
  EXPECT_EQ(reported_.load(), 0);
}

}  // namespace
