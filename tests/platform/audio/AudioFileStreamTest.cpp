/*
 * Checks that AudioFileStream cuts an MP3 byte stream into its frames however the bytes are
 * delivered. Hand-made frames, a tag and stray bytes are joined into streams whose frames are
 * known; parseInPieces feeds such a stream in chosen pieces and gathers what the two callbacks
 * report in a Parsed, which the tests compare with the known frames. The last two tests do without
 * these helpers: one looks at opening and closing, the other hands four-byte headers straight to
 * frameHeader.
 */
#include "platform/audio/AudioFileStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::AudioFileStream;
using platform::AudioStreamPacketDescription;

// An MPEG-2 Layer III mono frame at 22,050 Hz: 8 kbit/s gives 26 bytes, 32 kbit/s 104, plus one
// byte of padding when asked. The payload is `fill`, which never looks like a frame sync.
std::string frame(int bitRateIndex, bool padding, char fill) {
  // The index goes into the header as it is and must be 1 to 4: entry 0 would leave no room for
  // the four header bytes, and the table ends at 4.
  const uint32_t rates[] = {0, 8, 16, 24, 32};
  // 576 samples take 72 * bit rate / sample rate bytes, rounded down: index 2 gives 72 * 16 * 1000
  // / 22050 = 52.
  const size_t size = 72 * rates[bitRateIndex] * 1000 / 22050 + (padding ? 1 : 0);
  std::string bytes(size, fill);
  bytes[0] = static_cast<char>(0xFF);
  bytes[1] = static_cast<char>(0xF3);  // MPEG-2, Layer III, no CRC
  // The index fills the top four bits and padding is bit 1, so index 1 with padding is 0x12. The
  // two bits between them stay 0, which means 22,050 Hz in MPEG-2.
  bytes[2] = static_cast<char>((bitRateIndex << 4) | (padding ? 2 : 0));
  bytes[3] = static_cast<char>(0xC0);  // mono
  return bytes;
}

// Gives a ten-byte header and exactly bodySize bytes of body; the size written in the header
// leaves out the header itself.
std::string id3Tag(size_t bodySize) {
  std::string tag = "ID3";
  tag += '\x03';
  // Added as a single character, since a string literal holding only a zero byte would append
  // nothing.
  tag += '\x00';
  tag += '\x00';
  // The size is spread over four bytes of seven bits, high part first, so no size byte can look
  // like the 0xFF of a frame sync. 300 becomes 0, 0, 2, 44, as 2 * 128 + 44 = 300.
  tag += static_cast<char>((bodySize >> 21) & 0x7F);
  tag += static_cast<char>((bodySize >> 14) & 0x7F);
  tag += static_cast<char>((bodySize >> 7) & 0x7F);
  tag += static_cast<char>(bodySize & 0x7F);
  // A body full of bytes that would pass for frames if the tag were not skipped.
  std::string body;
  while (body.size() < bodySize) body += frame(1, false, 'x');
  // For 300 bytes the loop stops at 12 frames of 26 bytes, 312 in all, and the last one is cut
  // short to match the size in the header.
  tag += body.substr(0, bodySize);
  return tag;
}

struct Parsed {
  std::vector<std::string> packets;
  int readyCalls = 0;
  bool packetsBeforeReady = false;
  platform::AudioFormat format;
};

// The cuts are offsets into the stream, ascending and within it, because a piece is cut - at bytes
// long and the unsigned difference would wrap. Cuts {4, 12} on 20 bytes give pieces of 4, 8 and 8;
// no cuts give one piece.
Parsed parseInPieces(const std::string& stream, const std::vector<size_t>& cuts) {
  Parsed parsed;
  platform::AudioStatus status = -1;
  auto parser = AudioFileStream::open(
      AudioFileStream::kFileTypeMP3,
      [&](AudioFileStream& s, AudioFileStream::Property property) {
        if (property != AudioFileStream::Property::ReadyToProducePackets) return;
        ++parsed.readyCalls;
        // The format must already be readable from inside this callback, before the first packet
        // arrives.
        EXPECT_EQ(s.dataFormat(parsed.format), platform::kAudioStatusOk);
      },
      [&](uint32_t bytes, uint32_t count, const uint8_t* data,
          const AudioStreamPacketDescription* descriptions) {
        if (parsed.readyCalls == 0) parsed.packetsBeforeReady = true;
        for (uint32_t i = 0; i < count; ++i) {
          EXPECT_LE(descriptions[i].startOffset + descriptions[i].dataByteSize, bytes);
          parsed.packets.emplace_back(
              reinterpret_cast<const char*>(data) + descriptions[i].startOffset,
              descriptions[i].dataByteSize);
        }
      },
      status);
  EXPECT_EQ(status, platform::kAudioStatusOk);
  size_t at = 0;
  for (size_t cut : cuts) {
    EXPECT_EQ(parser->parseBytes(reinterpret_cast<const uint8_t*>(stream.data()) + at, cut - at),
              platform::kAudioStatusOk);
    at = cut;
  }
  parser->parseBytes(reinterpret_cast<const uint8_t*>(stream.data()) + at, stream.size() - at);
  return parsed;
}

class AudioFileStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    // The frames take 26, 105, 52, 27 and 104 bytes. Neighbours differ in length, so a parser that
    // reused the previous length would lose its place.
    frames_ = {frame(1, false, 'a'), frame(4, true, 'b'), frame(2, false, 'c'), frame(1, true, 'd'),
               frame(4, false, 'e')};
    // A tag first, then frames with stray bytes between two of them.
    stream_ = id3Tag(300) + frames_[0] + frames_[1] + std::string("\xFF\x12junk", 6) + frames_[2] +
              frames_[3] + frames_[4];
  }
  std::vector<std::string> frames_;
  std::string stream_;
};

TEST_F(AudioFileStreamTest, FindsEveryFrameAfterTheTagWhereverTheStreamIsSplit) {
  const Parsed whole = parseInPieces(stream_, {});
  EXPECT_EQ(whole.packets, frames_);
  EXPECT_EQ(whole.readyCalls, 1);
  EXPECT_FALSE(whole.packetsBeforeReady);
  EXPECT_EQ(whole.format.formatID, platform::kAudioFormatMPEGLayer3);
  EXPECT_EQ(whole.format.sampleRate, 22050);
  EXPECT_EQ(whole.format.framesPerPacket, 576u);
  EXPECT_EQ(whole.format.channelsPerFrame, 1u);

  // Each inner offset of the 630 bytes gets a fresh parser, so the cut falls once at every place
  // in the tag, the headers, the payloads and the stray bytes. ASSERT ends the test at the first
  // bad cut, which the trace names.
  for (size_t cut = 1; cut < stream_.size(); ++cut) {
    SCOPED_TRACE("split at " + std::to_string(cut));
    const Parsed split = parseInPieces(stream_, {cut});
    ASSERT_EQ(split.packets, frames_);
    ASSERT_EQ(split.readyCalls, 1);
  }
  std::vector<size_t> everyByte;
  for (size_t cut = 1; cut < stream_.size(); ++cut) everyByte.push_back(cut);
  EXPECT_EQ(parseInPieces(stream_, everyByte).packets, frames_);
}

TEST_F(AudioFileStreamTest, FrameIsHeldBackUntilItsLastByte) {
  const std::string one = frames_[1];
  // The padded frame has 105 bytes and 104 are given. That would be a whole frame without the
  // padding bit, so ignoring the bit would show up as a packet.
  Parsed parsed = parseInPieces(one.substr(0, one.size() - 1), {});
  EXPECT_TRUE(parsed.packets.empty());
  EXPECT_EQ(parsed.readyCalls, 0);
}

TEST_F(AudioFileStreamTest, TagLongerThanOneDeliveryIsSkippedAcrossDeliveries) {
  const std::string stream = id3Tag(5000) + frames_[0] + frames_[1];
  // The tag takes 5010 bytes. The cuts fall inside its header, two bytes into its body, twice
  // further on in the body, and one byte into the first frame.
  EXPECT_EQ(parseInPieces(stream, {4, 12, 700, 4000, 5011}).packets,
            (std::vector<std::string>{frames_[0], frames_[1]}));
}

TEST_F(AudioFileStreamTest, FramesOfAnotherFormatAfterTheFirstAreNotPackets) {
  // An MPEG-1 header (44.1 kHz) inside an MPEG-2 stream is a stray byte run, not a frame.
  std::string mpeg1(417, 'z');
  mpeg1[0] = static_cast<char>(0xFF);
  mpeg1[1] = static_cast<char>(0xFB);
  mpeg1[2] = static_cast<char>(0x90);
  mpeg1[3] = static_cast<char>(0xC0);
  const Parsed parsed = parseInPieces(frames_[0] + mpeg1 + frames_[1], {});
  EXPECT_EQ(parsed.packets, (std::vector<std::string>{frames_[0], frames_[1]}));
}

TEST_F(AudioFileStreamTest, BytesWithoutFramesGiveNothing) {
  // 0xFF followed by 0xFF passes for a sync, but its layer bits do not say Layer III, so each
  // position has to be rejected by the rest of the header.
  const Parsed parsed = parseInPieces(std::string(2000, '\xFF') + "ID3" + "more", {10, 1999});
  EXPECT_TRUE(parsed.packets.empty());
  EXPECT_EQ(parsed.readyCalls, 0);
}

TEST(AudioFileStreamOpenTest, OnlyMp3IsReadAndAClosedStreamRefusesBytes) {
  // Starts as 0 so that the error code expected below must have been written by open.
  platform::AudioStatus status = 0;
  EXPECT_EQ(AudioFileStream::open(0x57415645, {}, {}, status), nullptr);
  EXPECT_EQ(status, platform::kAudioFileStreamUnsupportedFileType);

  auto parser = AudioFileStream::open(AudioFileStream::kFileTypeMP3, {}, {}, status);
  ASSERT_TRUE(parser);
  platform::AudioFormat format;
  // No frame has been parsed yet, so there is no format to give.
  EXPECT_EQ(parser->dataFormat(format), platform::kAudioFileStreamUnsupportedProperty);
  std::vector<uint8_t> cookie;
  EXPECT_NE(parser->magicCookie(cookie), platform::kAudioStatusOk);
  EXPECT_EQ(parser->close(), platform::kAudioStatusOk);
  const uint8_t byte = 0;
  EXPECT_EQ(parser->parseBytes(&byte, 1), platform::kAudioFileStreamInvalidFile);
}

TEST(AudioFileStreamHeaderTest, FrameLengthsFollowTheHeader) {
  struct Case {
    uint8_t b1, b2;
    uint32_t frameBytes;  // 0: not a frame
    uint32_t samples;
  };
  const Case cases[] = {
      {0xFB, 0x90, 417, 1152},  // MPEG-1, 128 kbit/s, 44.1 kHz
      {0xFB, 0x92, 418, 1152},  // padded
      {0xFB, 0x94, 384, 1152},  // 48 kHz
      {0xF3, 0x40, 104, 576},   // MPEG-2, 32 kbit/s, 22.05 kHz
      {0xE3, 0x18, 72, 576},    // MPEG-2.5, 8 kbit/s, 8 kHz
      {0xFB, 0x00, 0, 0},       // free bit rate
      {0xFB, 0xF0, 0, 0},       // bad bit rate
      {0xFB, 0x9C, 0, 0},       // reserved sample rate
      {0xEB, 0x90, 0, 0},       // reserved version
      {0xFD, 0x90, 0, 0},       // Layer II
  };
  // The lengths are samples / 8 * bit rate / sample rate, rounded down, plus the padding byte: 144
  // * 128000 / 44100 gives 417. The trace prints the two bytes in decimal, so 0xFB and 0x90 appear
  // as 251/144.
  for (const Case& c : cases) {
    const uint8_t header[4] = {0xFF, c.b1, c.b2, 0xC0};
    auto parsed = AudioFileStream::frameHeader(header);
    SCOPED_TRACE(std::to_string(c.b1) + "/" + std::to_string(c.b2));
    if (c.frameBytes == 0) {
      EXPECT_FALSE(parsed);
    } else {
      ASSERT_TRUE(parsed);
      EXPECT_EQ(parsed->frameBytes, c.frameBytes);
      EXPECT_EQ(parsed->samplesPerFrame, c.samples);
    }
  }
}

}  // namespace
