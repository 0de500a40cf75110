#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/Error.h"

namespace platform {

// A RIFF/WAVE file of 16-bit integer PCM, read or written whole. Any thread.
struct WavFile {
  static constexpr const char* kErrorDomain = "platform.wav";

  uint32_t sampleRate = 16000;
  uint16_t channels = 1;
  std::vector<int16_t> samples;  // interleaved

  // Reads and checks the file: 16-bit integer PCM only (format 1, or extensible with the PCM
  // subformat). A clear error otherwise.
  static Result<WavFile> read(const std::filesystem::path& path);
  // The file's bytes.
  std::vector<uint8_t> encode() const;
  // Writes the file atomically.
  std::optional<Error> write(const std::filesystem::path& path) const;
};

}  // namespace platform
