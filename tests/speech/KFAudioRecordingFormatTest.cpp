// The recorder's capture format: a format with a fixed packet size gets buffers of the asked
// duration; one without is refused before any queue is made, so no empty buffer is handed out.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/audio/FakeAudioInputQueue.h"
#include "speech/AudioStreamBasicDescription.h"
#include "speech/KFAudioRecordingOrchestatorDelegate.h"
#include "speech/KFAudioRecordingOrchestrator.h"

namespace {

// Keeps the callbacks as text in the order they arrive, so one vector comparison checks both which
// came and their sequence. Audio data and sound levels are dropped to keep them out of that
// comparison.
class EventListener : public KFAudioRecordingOrchestatorDelegate {
 public:
  void didReadyForRecording() override { events.push_back("ready"); }
  void didStartRecording() override { events.push_back("start"); }
  void didRecordAudio(const void*, uint64_t) override {}
  void didStopRecording() override { events.push_back("stop"); }
  void didDetectSoundLevelChange(double) override {}
  void didHaveError(const platform::Error& error) override {
    events.push_back("error " + std::to_string(error.code) + " " + error.description);
  }
  std::vector<std::string> events;
};

TEST(KFAudioRecordingFormatTest, AFormatWithoutAFixedPacketSizeIsRefused) {
  struct Case {
    const char* name;
    // 0 marks a format whose packets have no fixed size.
    uint32_t bytesPerPacket;
    size_t queuesMade;
    size_t bufferSize;
    std::vector<std::string> events;
  };
  // 20 ms of this format is 320 samples of 2 bytes, hence 640. The refused format reports its
  // error first and never starts, yet the delegate is still told ready and stop.
  const Case cases[] = {
      {"fixed packets", 2, 1, 640, {"ready", "start", "stop"}},
      {"no fixed packet size",
       0,
       0,
       0,
       {"error 1002 AudioQueueNewInput error: [1718449215]", "ready", "stop"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::shared_ptr<platform::FakeAudioInputQueue>> queues;
    // The callback sees each queue the factory makes, so an empty vector shows that the recorder
    // refused the format before asking for one.
    platform::AudioInputQueue::setFactory(platform::FakeAudioInputQueue::factory(
        std::nullopt, [&queues](std::shared_ptr<platform::FakeAudioInputQueue> made) {
          queues.push_back(std::move(made));
        }));
    AudioStreamBasicDescription format = monoSigned16BitPcm();
    format.mBytesPerPacket = c.bytesPerPacket;
    auto recorder = KFAudioRecordingOrchestrator::create(format, 0.02);
    ASSERT_TRUE(recorder);
    auto listener = std::make_shared<EventListener>();
    recorder->setDelegate(listener);
    recorder->startRecording();
    recorder->stopRecording();
    // Delivers the delegate calls still waiting on the main run loop; they must have run before
    // the events are compared.
    platform::RunLoop::main().runPending();
    EXPECT_EQ(listener->events, c.events);
    EXPECT_EQ(queues.size(), c.queuesMade);
    EXPECT_EQ(recorder->bufferSizeForDuration(0.02), c.bufferSize);
    // The factory is global and its callback refers to this round's vector, so it has to go before
    // the vector does.
    platform::AudioInputQueue::setFactory(nullptr);
  }
}

// A machine without a microphone is told to the delegate (which tells the user); the log only
// notes it, below the errors a default run shows. A queue that cannot start is an error.
TEST(KFAudioRecordingFormatTest, NoMicrophoneIsNoErrorInTheLog) {
  using platform::FakeAudioInputQueue;
  struct Case {
    const char* name;
    FakeAudioInputQueue::Failure failure;
    size_t errors;  // lines logged at the error level
  };
  const Case cases[] = {
      {"no microphone", {FakeAudioInputQueue::Step::NewInput, platform::kAudioStatusNoDevice}, 0},
      {"the queue does not start", {FakeAudioInputQueue::Step::Start, -66681}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<platform::LogLevel> logged;
    const platform::LogLevel before = platform::Log::level();
    // Lets the sink see lines below the error level, which is where the missing microphone is
    // noted. The level is global, so the old one is put back afterwards.
    platform::Log::setLevel(platform::LogLevel::Verbose);
    platform::Log::setSink(
        [&logged](platform::LogLevel level, std::string_view) { logged.push_back(level); });
    platform::AudioInputQueue::setFactory(FakeAudioInputQueue::factory(c.failure));
    auto recorder = KFAudioRecordingOrchestrator::create(monoSigned16BitPcm(), 0.02);
    ASSERT_TRUE(recorder);
    auto listener = std::make_shared<EventListener>();
    recorder->setDelegate(listener);
    recorder->startRecording();
    recorder->stopRecording();
    platform::RunLoop::main().runPending();
    // The factory, sink and level are all reset before the checks, so a failed check leaves
    // nothing behind for later tests, and the sink cannot outlive the vector it fills.
    platform::AudioInputQueue::setFactory(nullptr);
    platform::Log::setSink(nullptr);
    platform::Log::setLevel(before);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), platform::LogLevel::Error),
              static_cast<std::ptrdiff_t>(c.errors));
    // A count of zero errors would also hold if nothing were logged at all, so at least one line
    // of some level is required.
    EXPECT_FALSE(logged.empty()) << "the failure is still noted";
    // Searching backwards from position 0 matches only at the start of the text. The rest is
    // ignored because it varies with the failed step and status; both cases must give exactly one
    // such error.
    EXPECT_EQ(std::count_if(listener->events.begin(), listener->events.end(),
                            [](const std::string& e) { return e.rfind("error 1002", 0) == 0; }),
              1);
  }
}

}  // namespace
