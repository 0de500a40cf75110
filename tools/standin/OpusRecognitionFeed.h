#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "Recognizer.h"

struct OpusDecoder;

namespace standin {

// Decodes a request's Opus packets (constant size, concatenated) into 16 kHz mono PCM and feeds
// it to a recognition session, packet by packet as the bytes arrive. It has a decoder of its own,
// so every request decodes from a fresh state. One thread at a time.
class OpusRecognitionFeed {
 public:
  OpusRecognitionFeed(std::unique_ptr<Recognizer::Session> session, size_t packetBytes);
  ~OpusRecognitionFeed();
  OpusRecognitionFeed(const OpusRecognitionFeed&) = delete;
  OpusRecognitionFeed& operator=(const OpusRecognitionFeed&) = delete;

  // Decodes and feeds the whole packets among `bytes` (continuing those given before; a partial
  // packet waits for the rest). False, and nothing more is fed, once a packet does not decode.
  bool append(const char* data, size_t bytes);
  // Audio bytes taken so far, including a partial packet.
  size_t bytesTaken() const { return taken_; }
  const std::string& error() const { return error_; }
  // Ends the audio: the session's result, or an error when the audio did not decode or ended
  // inside a packet.
  Recognizer::Result finish();

 private:
  std::unique_ptr<Recognizer::Session> session_;
  const size_t packetBytes_;
  OpusDecoder* decoder_ = nullptr;
  std::string partial_;
  size_t taken_ = 0;
  size_t packets_ = 0;
  std::string error_;
};

}  // namespace standin
