#pragma once

#include <opus/opus.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/WavFile.h"

// Audio for the stand-in speech service's tests, coded as the speech client codes it: 16 kHz
// mono, 20 ms frames, constant 32000 bit/s, so every frame is one 80-byte packet.
namespace standintest {

inline std::string fixture(const std::string& name) {
  return std::string(ZUB_SOURCE_DIR) + "/tests/fixtures/speech/" + name;
}

// The 16 kHz mono samples of a fixture WAV; empty when it cannot be read.
inline std::vector<int16_t> fixtureSamples(const std::string& name) {
  auto wav = platform::WavFile::read(fixture(name));
  if (!wav || wav->sampleRate != 16000 || wav->channels != 1) return {};
  return wav->samples;
}

// The concatenated packets; a last part shorter than a frame is left out.
inline std::string opusPackets(const std::vector<int16_t>& samples) {
  int status = OPUS_OK;
  OpusEncoder* encoder = opus_encoder_create(16000, 1, OPUS_APPLICATION_AUDIO, &status);
  if (!encoder) return {};
  opus_encoder_ctl(encoder, OPUS_SET_BITRATE(32000));
  opus_encoder_ctl(encoder, OPUS_SET_VBR(0));
  std::string packets;
  unsigned char packet[80];
  for (size_t at = 0; at + 320 <= samples.size(); at += 320) {
    const int bytes = opus_encode(encoder, samples.data() + at, 320, packet, sizeof packet);
    if (bytes != 80) break;
    packets.append(reinterpret_cast<const char*>(packet), 80);
  }
  opus_encoder_destroy(encoder);
  return packets;
}

// An 80-byte packet that no Opus decoder accepts: a multi-frame packet that holds no frame.
inline std::string brokenPacket() {
  std::string packet(80, '\0');
  packet[0] = static_cast<char>(0xFB);
  packet[1] = 0;
  return packet;
}

}  // namespace standintest
