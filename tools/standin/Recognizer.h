#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace standin {

// Turns the audio of one speech request into text. The speech service begins a Session for each
// request, feeds it the request's decoded audio in order as it arrives, and finishes it once.
// A recognizer is used from any thread; a session from one thread at a time, and it may outlive
// the recognizer that began it.
class Recognizer {
 public:
  static constexpr int kSampleRate = 16000;

  struct Result {
    // What was heard, best first; empty when nothing was recognised.
    std::vector<std::string> texts;
    // Why recognition failed; empty when it did not.
    std::string error;
  };

  class Session {
   public:
    virtual ~Session() = default;
    // Mono 16-bit samples at kSampleRate, continuing those fed before.
    virtual void feed(std::span<const int16_t> samples) = 0;
    // Ends the audio and gives the result; called at most once.
    virtual Result finish() = 0;
  };

  virtual ~Recognizer() = default;
  virtual std::unique_ptr<Session> begin() = 0;
};

}  // namespace standin
