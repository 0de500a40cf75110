// kf-recognize: streams a WAV file (16 kHz mono 16-bit) through the speech client to a speech
// service and prints the delegate's callbacks with their times (the audio buffers and the sound
// levels, one every few tens of milliseconds, summed up on the line that ends the recording
// instead of a line each), then
// one line: "result: <text>", "no result" or "error: <code> <description>" (exit status 0, 1,
// 1).
//
//   kf-recognize [--fast] URL FILE.wav
//
// The WAV file is read in real time, as a microphone would deliver it; --fast feeds it as fast as
// the client takes it. ZUB_CA_FILE names an extra CA bundle to trust.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Uuid.h"
#include "platform/audio/WavAudioInputQueue.h"
#include "speech/KFArrf.h"
#include "speech/KFDevice.h"
#include "speech/KFSpeechClient.h"
#include "speech/KFSpeechToTextRequest.h"
#include "speech/KFVADConfig.h"

namespace {

// Prints the callbacks, behaves as the main screen does on the two speech time-outs, and ends
// the run loop with the outcome. Main loop only.
class Recognizer : public KFSpeechClientDelegate, public KFSpeechToTextRequestDelegate {
 public:
  std::shared_ptr<KFSpeechClient> client;
  int exitStatus = 1;
  std::string outcome = "no result";

  void didReadyForRecording() override { say("didReadyForRecording"); }
  void didStartRecording() override { say("didStartRecording"); }
  void didReceiveBuffer(const std::vector<uint8_t>& pcm) override {
    ++buffers_;
    bufferBytes_ += pcm.size();
  }
  void didDetectSoundLevelChange(double level) override {
    ++levels_;
    loudest_ = std::max(loudest_, level);
  }
  void didStopRecording() override { say("didStopRecording" + buffersSoFar()); }
  void didStopRecordingByEndpointer() override {
    say("didStopRecordingByEndpointer" + buffersSoFar());
  }
  void didHaveError(const platform::Error& error) override {
    say("didHaveError " + std::to_string(error.code));
    finish(1, "error: " + std::to_string(error.code) + " " + error.description);
  }
  void onNoSpeechTimeout() override {
    say("onNoSpeechTimeout");
    if (client) client->cancel();
    finish(1, "no result");
  }
  void onMaxSpeechTimeout() override {
    say("onMaxSpeechTimeout");
    if (client) client->stopListening();
  }
  void didFinishWithTextResult(std::shared_ptr<KFSpeechToTextResult> result) override {
    say("didFinishWithTextResult");
    auto arrf = std::dynamic_pointer_cast<KFArrf>(result);
    if (arrf && !arrf->utterances().empty()) {
      for (const auto& interpretation : arrf->utterances().front()->interpretations()) {
        if (interpretation && !interpretation->value().empty()) {
          finish(0, "result: " + interpretation->value());
          return;
        }
      }
    }
    finish(1, "no result");
  }

 private:
  void say(const std::string& text) {
    std::printf("[%8.3f] %s\n", platform::nowSeconds() - start_, text.c_str());
    std::fflush(stdout);
  }
  void finish(int status, std::string text) {
    exitStatus = status;
    outcome = std::move(text);
    platform::RunLoop::main().stop();
  }

  // " (N buffers, B bytes of audio, L sound levels up to X)": what the recording delivered.
  std::string buffersSoFar() const {
    char loudest[32];
    std::snprintf(loudest, sizeof loudest, "%.3f", loudest_);
    return " (" + std::to_string(buffers_) + " buffers, " + std::to_string(bufferBytes_) +
           " bytes of audio, " + std::to_string(levels_) + " sound levels" +
           (levels_ > 0 ? std::string(" up to ") + loudest : std::string()) + ")";
  }

  double start_ = platform::nowSeconds();
  size_t buffers_ = 0;
  size_t bufferBytes_ = 0;
  size_t levels_ = 0;
  double loudest_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  bool fast = false;
  std::string url, file;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--fast") == 0) {
      fast = true;
    } else if (url.empty()) {
      url = argv[i];
    } else if (file.empty()) {
      file = argv[i];
    } else {
      url.clear();
      break;
    }
  }
  if (url.empty() || file.empty()) {
    std::fprintf(stderr, "usage: kf-recognize [--fast] URL FILE.wav\n");
    return 2;
  }
  platform::AudioInputQueue::setFactory(platform::WavAudioInputQueue::factory(
      file, fast ? platform::WavAudioInputQueue::Pacing::Fast
                 : platform::WavAudioInputQueue::Pacing::Clock));

  auto request = KFSpeechToTextRequest::create(platform::Uuid::randomString(), url);
  if (!request) {
    std::fprintf(stderr, "kf-recognize: not a usable URL: %s\n", url.c_str());
    return 2;
  }
  request->setDevice(KFDevice::create(platform::Uuid::randomString(), std::nullopt));
  request->setResultFormat(KFSpeechToTextResultFormat(0));
  request->setMetadata({{"appVersion", "1.2.x"}, {"isLiveTraffic", true}});

  auto recognizer = std::make_shared<Recognizer>();
  request->setDelegate(recognizer);
  auto config = KFVADConfig::initWithLrtThreshold(1.6f, 22, 60);
  recognizer->client = KFSpeechClient::create(request, url, config);
  recognizer->client->setDelegate(recognizer);
  recognizer->client->startListening();
  platform::RunLoop::main().run();
  recognizer->client.reset();
  std::printf("%s\n", recognizer->outcome.c_str());
  return recognizer->exitStatus;
}
