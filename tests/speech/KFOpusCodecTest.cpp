/*
 * Checks the speech encoders and the Opus decoder against the real codec library, from the
 * settings they accept to the sound that comes back. The static create checks the settings and
 * returns null for bad ones; the member create then makes the codec state, without which encode
 * and decode return nullopt. Most tests use 16 kHz mono with 20 ms frames at 32000 bit/s, so 320
 * samples (640 bytes) become one 80-byte packet. Packets follow each other without separators, and
 * the decoder finds them by that fixed size.
 */
#include <cmath>
#include <cstring>
#include <numbers>

#include <gtest/gtest.h>

#include <opus/opus.h>

#include "speech/KFLPCM16Encoder.h"
#include "speech/KFOpusDecoder.h"
#include "speech/KFOpusEncoder.h"

namespace {

AudioStreamBasicDescription format(uint32_t bits, uint32_t bytesPerFrame) {
  AudioStreamBasicDescription f;
  f.mSampleRate = 16000;
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFormatFlags = kAudioFormatFlagIsSignedInteger;
  f.mChannelsPerFrame = 1;
  f.mBitsPerChannel = bits;
  f.mBytesPerFrame = bytesPerFrame;
  f.mBytesPerPacket = bytesPerFrame;
  f.mFramesPerPacket = 1;
  return f;
}

const AudioStreamBasicDescription kCapture = format(16, 2);

// Makes 16-bit mono samples at 16 kHz, low byte first. The shift and mask spell out the byte
// order, whatever the machine's own is.
std::vector<uint8_t> tone(size_t samples, double frequency, double amplitude = 8000) {
  std::vector<uint8_t> bytes(samples * 2);
  for (size_t i = 0; i < samples; ++i) {
    auto value = static_cast<int16_t>(
        std::lround(amplitude * std::sin(2 * std::numbers::pi * frequency * i / 16000.0)));
    bytes[2 * i] = static_cast<uint8_t>(value & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
  }
  return bytes;
}

// Copies the bytes in the machine's own order, so it undoes tone on a little-endian machine. An
// odd last byte is dropped.
std::vector<int16_t> samplesOf(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

std::shared_ptr<KFOpusEncoder> makeEncoder() {
  auto encoder = KFOpusEncoder::create(kCapture, 0.02, 32000, 10);
  // This second step makes the codec state; the factory above has only checked the settings.
  encoder->create();
  return encoder;
}

TEST(KFOpusCodecTest, ContentTypesAndFrameSize) {
  auto encoder = KFOpusEncoder::create(kCapture, 0.02, 32000, 10);
  ASSERT_NE(encoder, nullptr);
  // The size counts samples, not bytes: 16000 × 0.02 = 320.
  EXPECT_EQ(encoder->inputFrameSize(), 320u);
  EXPECT_EQ(encoder->contentType(),
            "audio/x-cbr-opus-with-preamble;preamble-size=0; bit-rate=32000; "
            "frame-size-milliseconds=20");
  EXPECT_EQ(KFLPCM16Encoder::create(16000, 1)->contentType(), "Audio/L16; rate=16000; channels=1");
  EXPECT_EQ(KFLPCM16Encoder::create(0, 1), nullptr);
  EXPECT_EQ(KFLPCM16Encoder::create(16000, 0), nullptr);
  // Three bytes are not a whole number of 16-bit samples, yet the PCM encoder passes them through
  // unchanged.
  std::vector<uint8_t> pcm = {1, 2, 3};
  EXPECT_EQ(KFLPCM16Encoder::create(16000, 1)->encode(pcm), pcm);
}

TEST(KFOpusCodecTest, InvalidSettingsMakeNoEncoder) {
  EXPECT_EQ(KFOpusEncoder::create(kCapture, 0.02, 32000, 11), nullptr);
  EXPECT_NE(KFOpusEncoder::create(kCapture, 0.02, 32000, 0), nullptr);
  EXPECT_EQ(KFOpusEncoder::create(kCapture, 0, 32000, 10), nullptr);
  EXPECT_EQ(KFOpusEncoder::create(kCapture, -0.02, 32000, 10), nullptr);
  EXPECT_EQ(KFOpusEncoder::create(kCapture, 0.02, 0, 10), nullptr);
  EXPECT_EQ(KFOpusEncoder::create(format(8, 1), 0.02, 32000, 10), nullptr);
  EXPECT_EQ(KFOpusEncoder::create(format(16, 0), 0.02, 32000, 10), nullptr);
  EXPECT_EQ(KFOpusEncoder::create(AudioStreamBasicDescription{}, 0.02, 32000, 10), nullptr);
  EXPECT_EQ(KFOpusDecoder::create(format(16, 4), 0.02, 32000), nullptr);
  // 16000 × 0.00001 is 0.16 of a sample, which leaves a frame of none.
  EXPECT_EQ(KFOpusEncoder::create(kCapture, 0.00001, 32000, 10), nullptr);  // no whole sample
  EXPECT_EQ(KFOpusDecoder::create(kCapture, 0, 32000), nullptr);
  EXPECT_EQ(KFOpusDecoder::create(kCapture, 0.02, 0), nullptr);
}

TEST(KFOpusCodecTest, EncodesOnlyWhileCreated) {
  auto encoder = KFOpusEncoder::create(kCapture, 0.02, 32000, 10);
  std::vector<uint8_t> frame = tone(320, 440);
  // The return value keeps two cases apart: nullopt means there is no codec state, an empty vector
  // means there was nothing to encode.
  EXPECT_EQ(encoder->encode(frame), std::nullopt);
  encoder->create();
  EXPECT_TRUE(encoder->isCreated());
  EXPECT_EQ(encoder->encode({}), std::vector<uint8_t>());
  // 32000 bit/s over 0.02 s is 640 bits, or 80 bytes.
  EXPECT_EQ(encoder->encode(frame)->size(), 80u);
  encoder->destroy();
  EXPECT_FALSE(encoder->isCreated());
  EXPECT_EQ(encoder->encode(frame), std::nullopt);
  encoder->create();  // a new state after destroy
  EXPECT_EQ(encoder->encode(frame)->size(), 80u);
}

// The codec's own status of a failed create is kept for the error report; the encoder then
// encodes nothing.
TEST(KFOpusCodecTest, ACodecRefusalKeepsTheCodecsStatus) {
  struct Case {
    double sampleRate;
    uint32_t channels;
    int status;
  };
  const Case cases[] = {
      {16000, 1, OPUS_OK},
      {48000, 2, OPUS_OK},
      {44100, 1, OPUS_BAD_ARG},  // a rate the codec does not take
      {16000, 3, OPUS_BAD_ARG},  // more channels than it takes without a mapping
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sampleRate);
    SCOPED_TRACE(c.channels);
    AudioStreamBasicDescription f = format(16, 2 * c.channels);
    f.mSampleRate = c.sampleRate;
    f.mChannelsPerFrame = c.channels;
    auto encoder = KFOpusEncoder::create(f, 0.02, 32000, 10);
    // The factory accepts the rates and channel counts that the codec refuses, so the refusal
    // shows only in createStatus after the member create.
    ASSERT_NE(encoder, nullptr);
    encoder->create();
    EXPECT_EQ(encoder->createStatus(), c.status);
    EXPECT_EQ(encoder->isCreated(), c.status == OPUS_OK);
    // The input need not be a whole frame. At 48000 Hz in stereo a frame takes 960 × 4 = 3840
    // bytes and this gives 1280, which are padded; the row only asks whether anything was encoded.
    EXPECT_EQ(encoder->encode(tone(320 * c.channels, 440)).has_value(), c.status == OPUS_OK);
  }
}

TEST(KFOpusCodecTest, EveryFrameGivesOneEightyBytePacket) {
  auto encoder = makeEncoder();
  // Whole frames, and short or odd-length tails that are padded, never read past the input.
  const std::pair<size_t, size_t> cases[] = {{640, 80},  {1280, 160}, {6400, 800}, {100, 80},
                                             {641, 160}, {1, 80},     {1919, 240}};
  for (const auto& [bytes, expected] : cases) {
    // One sample more than needed is made, so the resize only ever cuts. For 641 bytes, 321
    // samples give 642 bytes and one is removed. The odd byte starts a second frame, hence two
    // packets.
    std::vector<uint8_t> pcm = tone(bytes / 2 + 1, 300);
    pcm.resize(bytes);
    auto packets = encoder->encode(pcm);
    ASSERT_TRUE(packets);
    EXPECT_EQ(packets->size(), expected) << bytes << " bytes of PCM";
  }
}

TEST(KFOpusCodecTest, DecoderGivesAWholeFramePerPacket) {
  auto encoder = makeEncoder();
  auto decoder = KFOpusDecoder::create(kCapture, 0.02, 32000);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->packetBytes(), 80u);
  EXPECT_EQ(decoder->decode(std::vector<uint8_t>(80)), std::nullopt);  // not created
  decoder->create();
  auto packets = encoder->encode(tone(320 * 3, 440));
  auto pcm = decoder->decode(*packets);
  ASSERT_TRUE(pcm);
  EXPECT_EQ(pcm->size(), 3 * 640u);
  EXPECT_EQ(decoder->decode({}), std::vector<uint8_t>());
}

TEST(KFOpusCodecTest, ARefusedPacketIsSkipped) {
  auto encoder = makeEncoder();
  auto decoder = KFOpusDecoder::create(kCapture, 0.02, 32000);
  decoder->create();
  std::vector<uint8_t> stream = *encoder->encode(tone(640, 440));
  ASSERT_EQ(stream.size(), 160u);
  // A packet whose table-of-contents byte claims a code-3 frame count of 0 is invalid.
  std::vector<uint8_t> bad(80, 0);
  bad[0] = 0x03;
  bad[1] = 0x00;
  // Placed exactly between the two good packets. Any other position would shift the 80-byte steps
  // and spoil the good ones too.
  stream.insert(stream.begin() + 80, bad.begin(), bad.end());
  auto pcm = decoder->decode(stream);
  ASSERT_TRUE(pcm);
  // Three packets go in and two frames come out: the refused one leaves no silence in its place,
  // and the packet after it is still decoded.
  EXPECT_EQ(pcm->size(), 2 * 640u);
}

TEST(KFOpusCodecTest, RoundTripKeepsATone) {
  auto encoder = makeEncoder();
  auto decoder = KFOpusDecoder::create(kCapture, 0.02, 32000);
  decoder->create();
  std::vector<uint8_t> input = tone(16000, 440);  // one second
  std::vector<uint8_t> packets = *encoder->encode(input);
  EXPECT_EQ(packets.size(), 50u * 80u);
  std::vector<int16_t> original = samplesOf(input);
  std::vector<int16_t> decoded = samplesOf(*decoder->decode(packets));
  ASSERT_EQ(decoded.size(), original.size());
  // The codec delays its output by a few milliseconds; find the delay, then compare.
  double best = -1;
  // Tries delays of up to 399 samples, about 25 ms. Each sum starts at sample 2000 to leave out
  // the first 125 ms, where the codec is still settling.
  for (size_t lag = 0; lag < 400; ++lag) {
    double dot = 0, a = 0, b = 0;
    for (size_t i = 2000; i + lag < decoded.size(); ++i) {
      dot += double(original[i]) * decoded[i + lag];
      a += double(original[i]) * original[i];
      b += double(decoded[i + lag]) * decoded[i + lag];
    }
    // Dividing by both energies makes the measure independent of loudness: 1 means the same shape,
    // so 0.95 allows for coding loss but not for a different tone.
    best = std::max(best, dot / std::sqrt(a * b));
  }
  EXPECT_GT(best, 0.95);
}

}  // namespace
