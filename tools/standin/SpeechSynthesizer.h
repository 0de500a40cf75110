#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

// Speaks a text into MP3: espeak-ng synthesises it (mono, 22,050 Hz) and LAME encodes it as
// constant 32 kbit/s frames without a tag frame. Any thread (one synthesis at a time).
class SpeechSynthesizer {
 public:
  // The MP3 bytes of `text`; empty when the synthesiser cannot run.
  static std::string mp3(const std::string& text);
  // The synthesised samples of `text` and their sample rate.
  static std::vector<int16_t> samples(const std::string& text, int& sampleRate);
  // MP3 of 16-bit mono samples.
  static std::string encode(const std::vector<int16_t>& samples, int sampleRate);
};

}  // namespace standin
