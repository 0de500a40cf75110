/*
 * Loads the whole file into memory, then walks its RIFF chunks from offset 12, just past the
 * 12-byte header. A format chunk fills the fields of `out` and must come before the data chunk,
 * which fills the samples and ends the walk with success. Chunks with other ids are skipped.
 * Fields are stored as they are parsed, so after a failure `out` may be partly filled.
 */
#include "WavFile.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool WavFile::read(const std::string& path, WavFile& out, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open " + path;
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    error = "not a RIFF/WAVE file";
    return false;
  }
  bool haveFormat = false;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint8_t* header = bytes.data() + at;
    const uint32_t size = le32(header + 4);
    const size_t body = at + 8;
    // Subtracting from the total keeps the test from wrapping on a huge size; the loop condition
    // ensures body is at most bytes.size().
    if (size > bytes.size() - body) {
      error = "chunk '" + std::string(reinterpret_cast<const char*>(header), 4) +
              "' runs past the end of the file";
      return false;
    }
    if (std::memcmp(header, "fmt ", 4) == 0) {
      if (size < 16) {
        error = "format chunk too short";
        return false;
      }
      const uint8_t* f = bytes.data() + body;
      uint16_t format = le16(f);
      // An extensible header holds its real format code in the first two GUID bytes, at offset 24.
      if (format == kFormatExtensible && size >= 40) format = le16(f + 24);  // subformat GUID
      if (format != kFormatPcm) {
        error = "not integer PCM (format " + std::to_string(format) + ")";
        return false;
      }
      out.channels = le16(f + 2);
      out.sampleRate = le32(f + 4);
      out.bitsPerSample = le16(f + 14);
      if (out.bitsPerSample != 16 || le16(f + 12) != 2 * out.channels) {
        error = "not 16-bit samples (" + std::to_string(out.bitsPerSample) + " bits)";
        return false;
      }
      haveFormat = true;
    } else if (std::memcmp(header, "data", 4) == 0) {
      if (!haveFormat) {
        error = "data chunk before the format chunk";
        return false;
      }
      // Halving drops the last byte of an odd-sized chunk.
      out.samples.resize(size / 2);
      std::memcpy(out.samples.data(), bytes.data() + body, out.samples.size() * 2);
      for (auto& s : out.samples) {  // little-endian on disk
        const auto* p = reinterpret_cast<const uint8_t*>(&s);
        s = static_cast<int16_t>(le16(p));
      }
      return true;
    }
    // Chunks start on even offsets: a 5-byte body at 20 is followed by a pad byte, so the next
    // header is at 26.
    at = body + size + (size & 1);
  }
  error = haveFormat ? "no data chunk" : "no format chunk";
  return false;
}
