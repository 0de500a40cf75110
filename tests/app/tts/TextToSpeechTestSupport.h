/*
 * Helpers shared by the text-to-speech tests: a delegate that records the begin and finish calls,
 * and functions that load an MP3 fixture and split it into packets, so a test can compare what was
 * played with what was sent.
 */
#pragma once

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/tts/ZubTextToSpeechManagerDelegate.h"
#include "platform/audio/AudioFileStream.h"

namespace ttstest {

// Hears the text-to-speech client's delegate calls in order: "begin", "finish" or
// "finish <code>".
class RecordingDelegate : public ZubTextToSpeechManagerDelegate {
 public:
  void textToSpeechManagerWillBeginSpeaking() override { events.push_back("begin"); }
  void textToSpeechManagerDidFinishSpeakingWithError(
      const std::optional<platform::Error>& error) override {
    events.push_back(error ? "finish " + std::to_string(error->code) : "finish");
    errors.push_back(error);
  }
  // A finish without an error still adds a nullopt to errors, so the size counts both kinds.
  size_t finishes() const { return errors.size(); }

  std::vector<std::string> events;
  std::vector<std::optional<platform::Error>> errors;
};

// Binary mode keeps the bytes unchanged on every platform. A file that cannot be opened gives an
// empty string, not an error.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A short spoken phrase as MP3 (made with espeak-ng and LAME), frames only.
inline std::string helloMp3() {
  return readFile(std::string(ZUB_SOURCE_DIR) + "/tests/platform/audio/fixtures/hello.mp3");
}

// The MP3 frames of `mp3`, in order.
inline std::vector<std::string> packetsOf(const std::string& mp3) {
  std::vector<std::string> packets;
  platform::AudioStatus status = 0;
  auto parser = platform::AudioFileStream::open(
      platform::AudioFileStream::kFileTypeMP3, {},
      [&](uint32_t, uint32_t count, const uint8_t* data,
          const platform::AudioStreamPacketDescription* d) {
        for (uint32_t i = 0; i < count; ++i) {
          // Offsets count from the data of this callback, and each packet is copied so that it
          // outlives the call.
          packets.emplace_back(reinterpret_cast<const char*>(data) + d[i].startOffset,
                               d[i].dataByteSize);
        }
      },
      status);
  parser->parseBytes(reinterpret_cast<const uint8_t*>(mp3.data()), mp3.size());
  return packets;
}

}  // namespace ttstest
