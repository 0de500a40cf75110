// Fuzzes the MP3 stream parser: any bytes, delivered whole or in two pieces, give the same packets,
// each a whole frame that lies inside what was delivered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/audio/AudioFileStream.h"

using platform::AudioFileStream;
using platform::AudioStreamPacketDescription;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Packets are copied into strings, so the results of two runs compare by content after their
// parsers are gone.
std::vector<std::string> parse(const uint8_t* data, size_t size, size_t cut) {
  std::vector<std::string> packets;
  platform::AudioStatus status = 0;
  auto parser = AudioFileStream::open(
      AudioFileStream::kFileTypeMP3,
      [](AudioFileStream& stream, AudioFileStream::Property) {
        platform::AudioFormat format;
        check(stream.dataFormat(format) == platform::kAudioStatusOk);
        check(format.sampleRate > 0 && format.framesPerPacket > 0);
      },
      [&](uint32_t bytes, uint32_t count, const uint8_t* base,
          const AudioStreamPacketDescription* d) {
        for (uint32_t i = 0; i < count; ++i) {
          // The range is checked first because the lines after it read from the base at this
          // offset.
          check(d[i].startOffset >= 0 && d[i].startOffset + d[i].dataByteSize <= bytes);
          auto header = AudioFileStream::frameHeader(base + d[i].startOffset);
          check(header && header->frameBytes == d[i].dataByteSize);
          packets.emplace_back(reinterpret_cast<const char*>(base) + d[i].startOffset,
                               d[i].dataByteSize);
        }
      },
      status);
  check(parser != nullptr);
  // A cut of 0 makes this an empty delivery, which must succeed too. The second call then brings
  // all the bytes.
  check(parser->parseBytes(data, cut) == platform::kAudioStatusOk);
  check(parser->parseBytes(data + cut, size - cut) == platform::kAudioStatusOk);
  return packets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The early return for an empty input keeps this from dividing by zero. The cut is always below
  // the size and at most 255: a first byte of 255 cuts 1000 bytes at 255 and 100 bytes at 55.
  const size_t cut = data[0] % size;
  check(parse(data, size, 0) == parse(data, size, cut));
  return 0;
}
