#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/audio/WavFile.h"
#include "speech/KFArrf.h"
#include "speech/KFSpeechClient.h"
#include "speech/KFSpeechToTextRequest.h"
#include "speech/vad/VadTestModels.h"
#include "support/TempDir.h"

namespace speechtest {

// Everything the client and the request tell their delegates, in order, with the time.
class RecordingDelegate : public KFSpeechClientDelegate, public KFSpeechToTextRequestDelegate {
 public:
  struct Event {
    std::string name;
    double time = 0;
  };

  std::vector<Event> events;
  std::vector<platform::Error> errors;
  std::vector<double> bufferTimes;
  std::shared_ptr<KFSpeechToTextResult> result;
  bool finished = false;
  bool allowServers = true;

  void didReadyForRecording() override { add("didReadyForRecording"); }
  void didStartRecording() override { add("didStartRecording"); }
  void didReceiveBuffer(const std::vector<uint8_t>&) override {
    bufferTimes.push_back(platform::nowSeconds());
  }
  void didDetectSoundLevelChange(double) override { ++levelChanges; }
  void didStopRecording() override { add("didStopRecording"); }
  void didStopRecordingByEndpointer() override { add("didStopRecordingByEndpointer"); }
  void didHaveError(const platform::Error& error) override {
    errors.push_back(error);
    add("didHaveError " + std::to_string(error.code));
    finished = true;
  }
  void onNoSpeechTimeout() override { add("onNoSpeechTimeout"); }
  void onMaxSpeechTimeout() override { add("onMaxSpeechTimeout"); }
  bool allowRequestForURLConnection(const platform::ServerTrust&) override {
    add("allowRequestForURLConnection");
    return allowServers;
  }
  void didFinishWithTextResult(std::shared_ptr<KFSpeechToTextResult> r) override {
    result = std::move(r);
    add("didFinishWithTextResult");
    finished = true;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Event& e : events) out.push_back(e.name);
    return out;
  }
  double timeOf(const std::string& name) const {
    for (const Event& e : events) {
      if (e.name == name) return e.time;
    }
    return -1;
  }
  bool has(const std::string& name) const { return timeOf(name) >= 0; }
  // The first non-empty interpretation of the first utterance.
  std::string text() const {
    auto arrf = std::dynamic_pointer_cast<KFArrf>(result);
    if (!arrf || arrf->utterances().empty()) return {};
    for (const auto& i : arrf->utterances().front()->interpretations()) {
      if (i && !i->value().empty()) return i->value();
    }
    return {};
  }

  int levelChanges = 0;

 private:
  void add(std::string name) { events.push_back({std::move(name), platform::nowSeconds()}); }
};

// Audio built from loud noise and digital silence, in seconds.
struct Piece {
  bool loud;
  double seconds;
};

inline std::vector<int16_t> makeAudio(const std::vector<Piece>& pieces) {
  vadtest::Audio audio;
  std::vector<int16_t> samples;
  for (const Piece& p : pieces) {
    const int frames = static_cast<int>(p.seconds * 100 + 0.5);
    auto part = p.loud ? audio.loud(frames) : vadtest::Audio::silence(frames);
    samples.insert(samples.end(), part.begin(), part.end());
  }
  return samples;
}

inline std::string writeWav(const testsupport::TempDir& dir, const std::string& name,
                            const std::vector<int16_t>& samples) {
  platform::WavFile wav;
  wav.samples = samples;
  std::string path = (dir.path() / name).string();
  if (auto error = wav.write(path)) ADD_FAILURE() << error->description;
  return path;
}

// A TCP port that takes connections into its backlog and never answers: a TLS handshake to it
// never completes, so a request to it never opens.
class SilentPort {
 public:
  SilentPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 16);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentPort() { ::close(fd_); }
  std::string httpsUrl() const { return "https://127.0.0.1:" + std::to_string(port_) + "/speech"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A speech-to-text request with the application's settings and the given time-outs.
inline std::shared_ptr<KFSpeechToTextRequest> makeRequest(const std::string& url, double connection,
                                                          double noSpeech, double maxSpeech,
                                                          double response) {
  auto request = KFSpeechToTextRequest::create("request-1", url);
  request->setDevice(KFDevice::create("device-1", std::nullopt));
  request->setMetadata({{"appVersion", "1.2.x"}, {"isLiveTraffic", true}});
  request->setTimeouts(
      KFSpeechRecognitionTimeouts::create(connection, noSpeech, maxSpeech, response));
  return request;
}

}  // namespace speechtest
