#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/audio/AudioFormat.h"
#include "platform/audio/AudioStatus.h"

namespace platform {

// Where one packet lies in a run of bytes, and how many frames it holds (0: the format's fixed
// count).
struct AudioStreamPacketDescription {
  int64_t startOffset = 0;
  uint32_t variableFramesInPacket = 0;
  uint32_t dataByteSize = 0;
};

// A parser of an audio file that arrives in pieces (an MP3 reply read from the network). It finds
// the packets in the bytes it is given, whatever the pieces' boundaries, and hands them on with
// their descriptions. Only MP3 (MPEG-1, 2 and 2.5 Layer III) is read: ID3v2 tags are skipped,
// bytes between frames that are not a frame of the stream's format are skipped one by one, and
// a frame is delivered once all of its bytes have arrived.
//
//   AudioStatus status;
//   auto stream = AudioFileStream::open(AudioFileStream::kFileTypeMP3,
//       [](AudioFileStream& s, AudioFileStream::Property p) { ... s.dataFormat(format) ... },
//       [](uint32_t bytes, uint32_t packets, const uint8_t* data,
//          const AudioStreamPacketDescription* descriptions) { ... },
//       status);
//   stream->parseBytes(data, size);   // the callbacks run inside, on the calling thread
//   stream->close();
//
// The callbacks run inside parseBytes on its thread; they must not close the stream. One thread
// at a time.
class AudioFileStream {
 public:
  static constexpr uint32_t kFileTypeMP3 = 0x4D504733;  // 'MPG3'

  enum class Property {
    // The data format is known and packets follow.
    ReadyToProducePackets,
  };

  using PropertyListener = std::function<void(AudioFileStream& stream, Property property)>;
  // `data` holds `numberBytes` bytes; each description's start offset is relative to `data`.
  using PacketsCallback =
      std::function<void(uint32_t numberBytes, uint32_t numberPackets, const uint8_t* data,
                         const AudioStreamPacketDescription* descriptions)>;

  // A parser for files of `fileTypeHint`; nullptr with kAudioFileStreamUnsupportedFileType for a
  // type it does not read.
  static std::unique_ptr<AudioFileStream> open(uint32_t fileTypeHint, PropertyListener listener,
                                               PacketsCallback packets, AudioStatus& status);

  ~AudioFileStream();
  AudioFileStream(const AudioFileStream&) = delete;
  AudioFileStream& operator=(const AudioFileStream&) = delete;

  // Parses the next `length` bytes of the file. kAudioFileStreamInvalidFile after close().
  AudioStatus parseBytes(const uint8_t* data, size_t length, uint32_t flags = 0);
  // The stream's format (compressed: MP3 packets of 1152 or 576 frames);
  // kAudioFileStreamUnsupportedProperty before the first frame was found.
  AudioStatus dataFormat(AudioFormat& out) const;
  // MP3 has no magic cookie: always kAudioFileStreamUnsupportedProperty.
  AudioStatus magicCookie(std::vector<uint8_t>& out) const;
  // Lets go of what is held; later parses fail.
  AudioStatus close();

  // The frame layout of MP3 frame header bytes (at least 4), or nothing when they are not one.
  struct FrameHeader {
    int versionIndex = 0;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int sampleRateIndex = 0;
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    uint32_t frameBytes = 0;
    uint32_t samplesPerFrame = 0;
  };
  static std::optional<FrameHeader> frameHeader(const uint8_t* bytes);

 private:
  AudioFileStream(PropertyListener listener, PacketsCallback packets);

  PropertyListener listener_;
  PacketsCallback packets_;
  bool closed_ = false;
  std::vector<uint8_t> pending_;  // bytes not yet consumed
  size_t skipRemaining_ = 0;      // bytes of a tag still to skip
  std::optional<FrameHeader> format_;
  std::vector<AudioStreamPacketDescription> descriptions_;
};

}  // namespace platform
