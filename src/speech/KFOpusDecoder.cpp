/*
 * Cuts a byte run into packets of one fixed size and decodes them in order into one PCM buffer.
 * The factory only checks the settings and derives the sizes; the codec state appears with the
 * member create() and goes with destroy() or the destructor. Until then decode() gives no value,
 * which differs from the empty result for empty input. One mutex covers the codec pointer and its
 * flag.
 */
#include "speech/KFOpusDecoder.h"

#include <algorithm>
#include <cmath>

#include <opus/opus.h>

#include "platform/Log.h"

std::shared_ptr<KFOpusDecoder> KFOpusDecoder::create(const AudioStreamBasicDescription& format,
                                                     double inputFrameDuration,
                                                     uint64_t inputBitrate) {
  if (!(inputFrameDuration > 0) || inputBitrate == 0) return nullptr;
  if (!isSigned16BitInterleaved(format)) return nullptr;
  double samples = std::trunc(format.mSampleRate * inputFrameDuration);
  // For mono 16-bit at 32000 bit/s and 20 ms: 16 / 2 = 8, 32000 / 8 = 4000, times 0.02 gives 80
  // bytes. The encoder's settings must match, as the packets carry no length.
  double packet =
      std::trunc(inputFrameDuration *
                 (static_cast<double>(inputBitrate) /
                  (static_cast<double>(format.mBitsPerChannel) / format.mBytesPerPacket)));
  // The negated comparisons also turn away NaN, and the upper bounds keep the casts below in
  // range.
  if (!(samples >= 1) || samples > 1e7 || !(packet >= 1) || packet > 1e7) return nullptr;

  std::shared_ptr<KFOpusDecoder> decoder(new KFOpusDecoder());
  decoder->mAudioFormat = format;
  decoder->mInputFrameDuration = inputFrameDuration;
  decoder->mInputFrameSize = static_cast<uint64_t>(samples);
  decoder->mInputBitrate = inputBitrate;
  decoder->packetBytes_ = static_cast<size_t>(packet);
  return decoder;
}

KFOpusDecoder::~KFOpusDecoder() {
  std::lock_guard lock(mutex_);
  destroyLocked();
}

void KFOpusDecoder::create() {
  std::lock_guard lock(mutex_);
  // A repeated create() starts from fresh codec state instead of leaking the old one.
  destroyLocked();
  int error = OPUS_OK;
  mDecoder = opus_decoder_create(static_cast<opus_int32>(mAudioFormat.mSampleRate),
                                 static_cast<int>(mAudioFormat.mChannelsPerFrame), &error);
  if (error != OPUS_OK || mDecoder == nullptr) {
    ZUB_LOG_ERROR("Failed to create decoder: %s", opus_strerror(error));
    mDecoder = nullptr;
    return;
  }
  mIsCreated = true;
}

std::optional<std::vector<uint8_t>> KFOpusDecoder::decode(std::span<const uint8_t> encoded) {
  std::lock_guard lock(mutex_);
  if (!mIsCreated) return std::nullopt;
  std::vector<uint8_t> output;
  if (encoded.empty()) return output;

  // Room for a whole frame of the longest duration a packet may carry (120 ms), never less than
  // one of our frames: a smaller buffer makes the codec refuse the packet.
  const auto maxFrameSamples = static_cast<int>(
      std::max<double>(static_cast<double>(mInputFrameSize), mAudioFormat.mSampleRate * 0.12));
  const size_t channels = mAudioFormat.mChannelsPerFrame;
  std::vector<opus_int16> pcm(static_cast<size_t>(maxFrameSamples) * channels);
  for (size_t offset = 0; offset < encoded.size(); offset += packetBytes_) {
    // The last chunk may be shorter than a packet and is still offered to the codec.
    const size_t chunk = std::min(packetBytes_, encoded.size() - offset);
    const int samples = opus_decode(mDecoder, encoded.data() + offset,
                                    static_cast<opus_int32>(chunk), pcm.data(), maxFrameSamples, 0);
    if (samples < 0) {
      ZUB_LOG_ERROR("Failed to decompress %d bytes. (Error code: %d, cause: %s)",
                    static_cast<int>(chunk), samples, opus_strerror(samples));
      // A refused packet adds no silence, so the output is shorter by its duration.
      continue;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
    // The codec counts samples per channel: 320 mono samples are 640 bytes.
    output.insert(output.end(), bytes, bytes + static_cast<size_t>(samples) * channels * 2);
  }
  return output;
}

void KFOpusDecoder::destroy() {
  std::lock_guard lock(mutex_);
  destroyLocked();
}

bool KFOpusDecoder::isCreated() const {
  std::lock_guard lock(mutex_);
  return mIsCreated;
}

// Call with mutex_ held; repeated calls do nothing more.
void KFOpusDecoder::destroyLocked() {
  if (mDecoder != nullptr) opus_decoder_destroy(mDecoder);
  mDecoder = nullptr;
  mIsCreated = false;
}
