// Fuzzes the WAV reader: any file is read or refused without reading past its end, and what it
// reads survives a write and a second read unchanged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/AtomicFile.h"
#include "platform/audio/WavFile.h"

using platform::WavFile;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Shared memory is preferred because every input writes a file and most of the work would
// otherwise be disk traffic.
std::filesystem::path scratchDirectory() {
  std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                   ? std::filesystem::path("/dev/shm")
                                   : std::filesystem::temp_directory_path();
  std::filesystem::path dir = base / ("zub-fuzz-wav-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path dir = scratchDirectory();
  const std::filesystem::path input = dir / "input.wav";
  const std::filesystem::path copy = dir / "copy.wav";
  // The result converts to true on failure, hence the negation. Each input replaces the file of
  // the one before, so no cleanup is needed between runs.
  check(!platform::AtomicFile::write(
      input, std::string_view(reinterpret_cast<const char*>(data), size), 0600));

  platform::Result<WavFile> wav = WavFile::read(input);
  if (!wav.ok()) return 0;
  check(wav->channels > 0);
  // A sample takes two bytes, so whatever lengths the header claims, a 101-byte file can give at
  // most 50 samples.
  check(wav->samples.size() <= size / 2);

  check(!wav->write(copy));
  platform::Result<WavFile> again = WavFile::read(copy);
  check(again.ok());
  // Channels, rate and samples are compared rather than file bytes, since the copy need not repeat
  // the input's layout.
  check(again->channels == wav->channels && again->sampleRate == wav->sampleRate);
  check(again->samples == wav->samples);
  return 0;
}
