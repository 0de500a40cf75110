#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A RIFF/WAVE file of 16-bit PCM, read whole. Any thread.
struct WavFile {
  uint32_t sampleRate = 0;
  uint16_t channels = 0;
  uint16_t bitsPerSample = 0;
  std::vector<int16_t> samples;

  // Reads and checks the file's structure; on failure returns false with a message in `error`.
  // Only 16-bit integer PCM is read (format 1, or extensible with the PCM subformat).
  static bool read(const std::string& path, WavFile& out, std::string& error);
};
