/*
 * Cuts an MP3 byte stream that arrives in pieces of any size into whole frames. parseBytes()
 * appends each piece to pending_, walks it from the front past tags and stray bytes, and describes
 * the complete frames where they lie. It then makes one packets callback for the whole run and
 * keeps the unfinished tail for the next call. The first complete frame fixes format_, which
 * dataFormat() reports and later headers are checked against. The property listener runs before
 * the first packets callback, so the format can be asked for before packets arrive.
 */
#include "platform/audio/AudioFileStream.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

constexpr size_t kId3HeaderBytes = 10;

// Layer III bit rates in kbit/s by index: MPEG-1, then MPEG-2 and 2.5.
constexpr uint32_t kBitRates[2][16] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
// Sample rates by version index (0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1) and rate index.
constexpr uint32_t kSampleRates[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// The length of an ID3v2 tag starting at `bytes` (10 available), or 0 when it is none.
size_t id3TagLength(const uint8_t* bytes) {
  if (bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3') return 0;
  if (bytes[3] == 0xFF || bytes[4] == 0xFF) return 0;
  // The size is stored as four groups of seven bits, so a set top bit means this is no tag. It
  // counts neither the header nor the footer: size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, a tag
  // of 267 bytes, or 277 with a footer.
  for (int i = 6; i < 10; ++i) {
    if (bytes[i] & 0x80) return 0;
  }
  const size_t size = (static_cast<size_t>(bytes[6]) << 21) |
                      (static_cast<size_t>(bytes[7]) << 14) | (static_cast<size_t>(bytes[8]) << 7) |
                      static_cast<size_t>(bytes[9]);
  const bool footer = (bytes[5] & 0x10) != 0;
  return kId3HeaderBytes + size + (footer ? kId3HeaderBytes : 0);
}

}  // namespace

std::optional<AudioFileStream::FrameHeader> AudioFileStream::frameHeader(const uint8_t* b) {
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return std::nullopt;
  const int version = (b[1] >> 3) & 3;
  const int layer = (b[1] >> 1) & 3;
  const int bitRateIndex = b[2] >> 4;
  const int rateIndex = (b[2] >> 2) & 3;
  // Reserved values are turned away here, and so is bit rate index 0, which gives no rate to
  // compute a length from. After this the table lookups stay in range and the sample rate is not
  // 0, which the division below relies on.
  if (version == 1 || layer != 1 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3 ||
      (b[3] & 3) == 2) {
    return std::nullopt;
  }
  FrameHeader header;
  header.versionIndex = version;
  header.sampleRateIndex = rateIndex;
  header.sampleRate = kSampleRates[version][rateIndex];
  header.channels = (b[3] >> 6) == 3 ? 1 : 2;
  const bool mpeg1 = version == 3;
  const uint32_t bitRate = kBitRates[mpeg1 ? 0 : 1][bitRateIndex] * 1000;
  const uint32_t padding = (b[2] >> 1) & 1;
  header.samplesPerFrame = mpeg1 ? 1152 : 576;
  // The division drops the fraction, and the padding bit adds a byte to some frames. MPEG-1 at 128
  // kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417 bytes, or 418 with padding.
  header.frameBytes = (mpeg1 ? 144 : 72) * bitRate / header.sampleRate + padding;
  return header;
}

std::unique_ptr<AudioFileStream> AudioFileStream::open(uint32_t fileTypeHint,
                                                       PropertyListener listener,
                                                       PacketsCallback packets,
                                                       AudioStatus& status) {
  if (fileTypeHint != kFileTypeMP3) {
    status = kAudioFileStreamUnsupportedFileType;
    return nullptr;
  }
  status = kAudioStatusOk;
  return std::unique_ptr<AudioFileStream>(
      new AudioFileStream(std::move(listener), std::move(packets)));
}

AudioFileStream::AudioFileStream(PropertyListener listener, PacketsCallback packets)
    : listener_(std::move(listener)), packets_(std::move(packets)) {}

AudioFileStream::~AudioFileStream() = default;

AudioStatus AudioFileStream::parseBytes(const uint8_t* data, size_t length, uint32_t /*flags*/) {
  if (closed_) return kAudioFileStreamInvalidFile;
  if (length == 0) return kAudioStatusOk;
  // The rest of a long tag is dropped without being stored. With 3800 bytes left to skip, a piece
  // of 4096 bytes adds only its last 296 to pending_.
  if (skipRemaining_ >= length) {
    skipRemaining_ -= length;
    return kAudioStatusOk;
  }
  pending_.insert(pending_.end(), data + skipRemaining_, data + length);
  skipRemaining_ = 0;

  descriptions_.clear();
  size_t batchStart = 0;
  size_t at = 0;
  const size_t total = pending_.size();
  while (at < total) {
    const uint8_t* p = pending_.data() + at;
    const size_t available = total - at;
    if (p[0] == 'I') {
      if (available < kId3HeaderBytes) {
        // Could be the start of a tag: wait for the rest of its header.
        if (std::memcmp(p, "ID3", std::min<size_t>(available, 3)) == 0) break;
      } else if (size_t tag = id3TagLength(p)) {
        if (tag > available) {
          skipRemaining_ = tag - available;
          at = total;
          break;
        }
        at += tag;
        continue;
      }
    }
    if (available < 4) break;
    std::optional<FrameHeader> header = frameHeader(p);
    // A header with another version or sample rate is taken for chance bytes and stepped over. Bit
    // rate and channel count may change from frame to frame.
    if (header && format_ &&
        (header->versionIndex != format_->versionIndex ||
         header->sampleRateIndex != format_->sampleRateIndex)) {
      header.reset();
    }
    if (!header) {
      ++at;
      continue;
    }
    if (available < header->frameBytes) break;
    if (!format_) {
      format_ = header;
      if (listener_) listener_(*this, Property::ReadyToProducePackets);
      if (closed_) return kAudioStatusOk;
    }
    // Offsets count from the first frame of this batch, and stray bytes between frames stay in the
    // run. Adjoining frames of 417 and 418 bytes get offsets 0 and 417, and the callback is told
    // 835 bytes.
    if (descriptions_.empty()) batchStart = at;
    AudioStreamPacketDescription description;
    description.startOffset = static_cast<int64_t>(at - batchStart);
    description.dataByteSize = header->frameBytes;
    descriptions_.push_back(description);
    at += header->frameBytes;
  }
  if (!descriptions_.empty() && packets_) {
    const AudioStreamPacketDescription& last = descriptions_.back();
    const auto bytes = static_cast<uint32_t>(last.startOffset + last.dataByteSize);
    packets_(bytes, static_cast<uint32_t>(descriptions_.size()), pending_.data() + batchStart,
             descriptions_.data());
  }
  if (closed_) return kAudioStatusOk;
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
  return kAudioStatusOk;
}

AudioStatus AudioFileStream::dataFormat(AudioFormat& out) const {
  if (!format_) return kAudioFileStreamUnsupportedProperty;
  // A fresh AudioFormat describes linear PCM, so its byte and bit sizes must be overwritten with 0
  // for a compressed stream.
  out = AudioFormat{};
  out.formatID = kAudioFormatMPEGLayer3;
  out.sampleRate = format_->sampleRate;
  out.formatFlags = 0;
  out.bytesPerPacket = 0;
  out.framesPerPacket = format_->samplesPerFrame;
  out.bytesPerFrame = 0;
  out.channelsPerFrame = format_->channels;
  out.bitsPerChannel = 0;
  return kAudioStatusOk;
}

AudioStatus AudioFileStream::magicCookie(std::vector<uint8_t>& out) const {
  out.clear();
  return kAudioFileStreamUnsupportedProperty;
}

AudioStatus AudioFileStream::close() {
  closed_ = true;
  pending_.clear();
  pending_.shrink_to_fit();
  descriptions_.clear();
  return kAudioStatusOk;
}

}  // namespace platform
