#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "StandinServer.h"

namespace standin {

// The stand-in text-to-speech service at kTtsPath (StandinCredentials.h): it checks the request's
// "VKS4-HMAC-SHA256" signature with the stand-in's credentials (403 when it does not match),
// reads the text from the JSON body (400 when there is none), and answers with MP3 of the text
// spoken by espeak-ng, paced in chunks as a streaming service sends it. Any thread.
class SpeechSynthesisService {
 public:
  // A request as received.
  struct Received {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string text;
    int status = 0;       // the answer's status
    std::string problem;  // why it was refused; empty when accepted

    std::string header(const std::string& name) const;
  };

  explicit SpeechSynthesisService(StandinServer& server);

  // The reply goes out `bytes` at a time, one piece every `interval` seconds (default 2 KiB each
  // 20 ms; 0 sends it at once).
  void setPacing(size_t bytes, double interval);
  // Ends waits between pieces (the server is going away).
  void shutdown();

  std::vector<Received> requests() const;

  // The Authorization value a correct signature gives for these request fields.
  static std::string expectedAuthorization(const std::string& contentType, const std::string& date,
                                           const std::string& host, const std::string& clientId,
                                           const std::string& body);

 private:
  std::string mp3For(const std::string& text);

  mutable std::mutex mutex_;
  size_t chunkBytes_ = 2048;
  double chunkInterval_ = 0.02;
  bool stopping_ = false;
  std::map<std::string, std::string> cache_;  // MP3 by text
  std::vector<Received> received_;
};

}  // namespace standin
