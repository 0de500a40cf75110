/*
 * Turns WAV bytes into samples and back. read() walks the chunks, takes the layout from the format
 * chunk and returns at the first data chunk; encode() builds a 44-byte header followed by the
 * samples, and write() hands the result to AtomicFile. Numbers pass through bytewise little-endian
 * helpers, so the host's byte order and alignment do not matter.
 */
#include "platform/audio/WavFile.h"

#include <cstring>
#include <string>

#include "platform/AtomicFile.h"

namespace platform {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
Error wavError(const std::filesystem::path& path, const std::string& what) {
  return Error(WavFile::kErrorDomain, 1, path.string() + ": " + what);
}

}  // namespace

Result<WavFile> WavFile::read(const std::filesystem::path& path) {
  Result<std::string> contents = AtomicFile::read(path);
  if (!contents) return contents.error();
  const auto* bytes = reinterpret_cast<const uint8_t*>(contents->data());
  const size_t total = contents->size();
  // The size field between the two tags is not consulted; the bytes actually read set the limit
  // for the walk below.
  if (total < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
    return wavError(path, "not a RIFF/WAVE file");
  }
  WavFile out;
  bool haveFormat = false;
  size_t at = 12;
  while (at + 8 <= total) {
    const uint8_t* header = bytes + at;
    const uint32_t size = le32(header + 4);
    const size_t body = at + 8;
    // The loop condition ensures body <= total, so this subtraction cannot wrap, whereas body +
    // size could where size_t has 32 bits.
    if (size > total - body) return wavError(path, "a chunk runs past the end of the file");
    if (std::memcmp(header, "fmt ", 4) == 0) {
      if (size < 16) return wavError(path, "format chunk too short");
      const uint8_t* f = bytes + body;
      uint16_t format = le16(f);
      // An extensible header keeps the real format code in the first two bytes of its subformat,
      // at offset 24. One too short to hold a subformat keeps the extensible code and is refused
      // below.
      if (format == kFormatExtensible && size >= 40) format = le16(f + 24);
      if (format != kFormatPcm) return wavError(path, "not integer PCM");
      out.channels = le16(f + 2);
      out.sampleRate = le32(f + 4);
      // Sample width and frame size must agree: 16 bits, and 2 bytes for each channel, so 4 for
      // stereo.
      if (le16(f + 14) != 16 || out.channels == 0 || le16(f + 12) != 2 * out.channels) {
        return wavError(path, "not 16-bit samples");
      }
      haveFormat = true;
    } else if (std::memcmp(header, "data", 4) == 0) {
      if (!haveFormat) return wavError(path, "data chunk before the format chunk");
      // An odd last byte is dropped: a size of 5 gives 2 samples.
      out.samples.resize(size / 2);
      for (size_t i = 0; i < out.samples.size(); ++i) {
        out.samples[i] = static_cast<int16_t>(le16(bytes + body + 2 * i));
      }
      return out;
    }
    // Chunks are padded to an even length, and the padding is not part of the size: a chunk at 12
    // with size 5 has its body at 20 and its successor at 26.
    at = body + size + (size & 1);
  }
  return wavError(path, haveFormat ? "no data chunk" : "no format chunk");
}

std::vector<uint8_t> WavFile::encode() const {
  std::vector<uint8_t> out;
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  out.reserve(44 + dataBytes);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // Counts everything after the first 8 bytes, hence 44 - 8 = 36 plus the data: ten samples give
  // 56.
  put32(out, 36 + dataBytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(out, 16);
  put16(out, kFormatPcm);
  put16(out, channels);
  put32(out, sampleRate);
  // Bytes per second, then bytes per frame: 16000 Hz mono gives 32000 and 2.
  put32(out, sampleRate * channels * 2);
  put16(out, static_cast<uint16_t>(channels * 2));
  put16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put32(out, dataBytes);
  for (int16_t s : samples) put16(out, static_cast<uint16_t>(s));
  return out;
}

std::optional<Error> WavFile::write(const std::filesystem::path& path) const {
  std::vector<uint8_t> bytes = encode();
  return AtomicFile::write(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0644);
}

}  // namespace platform
