/*
 * Splits PCM into frames of one duration and turns each into an Opus packet, appending the packets
 * to one buffer. The static factory checks the settings and fixes the content type that describes
 * the stream; the member create() then makes and configures the codec, and encode() works only
 * between that and destroy(). Bit rate, constant-rate mode and complexity must all be accepted
 * before the encoder counts as created. The mutex is held for a whole encode(), so a concurrent
 * destroy() waits for it to end.
 */
#include "speech/KFOpusEncoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <opus/opus.h>

#include "platform/Log.h"

std::shared_ptr<KFOpusEncoder> KFOpusEncoder::create(const AudioStreamBasicDescription& format,
                                                     double inputFrameDuration,
                                                     uint64_t outputBitrate, uint64_t complexity) {
  if (!(inputFrameDuration > 0) || outputBitrate == 0 || complexity > 10) return nullptr;
  // The bit rate is later cast to the codec's 32-bit integer, so a larger one is refused here.
  if (!isSigned16BitInterleaved(format) || outputBitrate > INT32_MAX) return nullptr;
  double samples = std::trunc(format.mSampleRate * inputFrameDuration);
  if (!(samples >= 1) || samples > 1e7) return nullptr;

  std::shared_ptr<KFOpusEncoder> encoder(new KFOpusEncoder());
  encoder->mAudioFormat = format;
  encoder->mOutputBitRate = outputBitrate;
  encoder->mComplexity = complexity;
  encoder->mInputFrameSize = static_cast<uint64_t>(samples);
  char millis[64];
  // The duration is written as whole milliseconds, 0.02 s as "20"; should the conversion fail, the
  // text is "0".
  auto [end, error] = std::to_chars(millis, millis + sizeof millis, inputFrameDuration * 1000,
                                    std::chars_format::fixed, 0);
  std::string millisText = error == std::errc() ? std::string(millis, end) : std::string("0");
  encoder->setContentType(
      "audio/x-cbr-opus-with-preamble;preamble-size=0; bit-rate=" + std::to_string(outputBitrate) +
      "; frame-size-milliseconds=" + millisText);
  return encoder;
}

KFOpusEncoder::~KFOpusEncoder() {
  std::lock_guard lock(mutex_);
  destroyLocked();
}

void KFOpusEncoder::create() {
  std::lock_guard lock(mutex_);
  destroyLocked();
  int error = OPUS_OK;
  // Clears the status of an earlier attempt, so createStatus() speaks for this one alone.
  createStatus_ = OPUS_OK;
  mEncoder = opus_encoder_create(static_cast<opus_int32>(mAudioFormat.mSampleRate),
                                 static_cast<int>(mAudioFormat.mChannelsPerFrame),
                                 OPUS_APPLICATION_AUDIO, &error);
  if (error != OPUS_OK || mEncoder == nullptr) {
    ZUB_LOG_ERROR("%s", opus_strerror(error));
    mEncoder = nullptr;
    // A null encoder must not leave OPUS_OK behind, or callers reading createStatus() would take
    // the failure for success.
    createStatus_ = error != OPUS_OK ? error : OPUS_ALLOC_FAIL;
    return;
  }
  error = opus_encoder_ctl(mEncoder, OPUS_SET_BITRATE(static_cast<opus_int32>(mOutputBitRate)));
  if (error != OPUS_OK) {
    ZUB_LOG_ERROR("Failed to set bitrate: %s", opus_strerror(error));
    // The half-configured codec is freed at once. destroyLocked() leaves createStatus_ alone, so
    // the reason outlives the state it belonged to.
    destroyLocked();
    createStatus_ = error;
    return;
  }
  // Turns variable bit rate off. The receiver finds packet borders by size alone, so packets of
  // varying length could not be split again.
  error = opus_encoder_ctl(mEncoder, OPUS_SET_VBR(0));
  if (error != OPUS_OK) {
    ZUB_LOG_ERROR("Failed to set VBR: %s", opus_strerror(error));
    destroyLocked();
    createStatus_ = error;
    return;
  }
  error = opus_encoder_ctl(mEncoder, OPUS_SET_COMPLEXITY(static_cast<opus_int32>(mComplexity)));
  if (error != OPUS_OK) {
    ZUB_LOG_ERROR("Failed to set complexity: %s", opus_strerror(error));
    destroyLocked();
    createStatus_ = error;
    return;
  }
  mIsCreated = true;
}

std::optional<std::vector<uint8_t>> KFOpusEncoder::encode(std::span<const uint8_t> pcm) {
  std::lock_guard lock(mutex_);
  if (!mIsCreated) return std::nullopt;
  std::vector<uint8_t> output;
  if (pcm.empty()) return output;

  const size_t bytesPerFrame = mAudioFormat.mBytesPerFrame;
  const size_t frameBytes = mInputFrameSize * bytesPerFrame;
  // Every packet, a padded last one included, is given the room of a whole frame, so that at a
  // constant bit rate all packets come out the same size.
  const double bytesPerSample = static_cast<double>(mOutputBitRate) / mAudioFormat.mSampleRate /
                                (static_cast<double>(mAudioFormat.mBitsPerChannel) /
                                 static_cast<double>(mAudioFormat.mBytesPerPacket));
  // At 16 kHz mono and 32000 bit/s: 32000 / 16000 / (16 / 2) = 0.25 bytes a sample, and 320
  // samples give 80 bytes.
  const auto maxPacketBytes = static_cast<opus_int32>(std::min(
      static_cast<double>(mInputFrameSize) * bytesPerSample, static_cast<double>(INT32_MAX)));
  // A bit rate too low for even one byte per frame gives an empty result, not a missing one.
  if (maxPacketBytes <= 0) return output;
  std::vector<unsigned char> packet(static_cast<size_t>(maxPacketBytes));
  std::vector<opus_int16> samples(mInputFrameSize * mAudioFormat.mChannelsPerFrame);
  // The extra packet is for a trailing part: 700 bytes of PCM in 640-byte frames make two packets.
  output.reserve((pcm.size() / frameBytes + 1) * packet.size());

  for (size_t offset = 0; offset < pcm.size(); offset += frameBytes) {
    const size_t chunk = std::min(frameBytes, pcm.size() - offset);
    // Whole samples of this chunk; what is missing from a short chunk stays silence.
    std::fill(samples.begin(), samples.end(), 0);
    // An odd last byte is half a sample and is left out. Copying into samples also gives the codec
    // properly aligned 16-bit data.
    std::memcpy(samples.data(), pcm.data() + offset, chunk - chunk % 2);
    const opus_int32 length = opus_encode(
        mEncoder, samples.data(), static_cast<int>(mInputFrameSize), packet.data(), maxPacketBytes);
    // Errors come back as negative lengths and add nothing; the loop goes on with the next frame.
    if (length > 0) output.insert(output.end(), packet.begin(), packet.begin() + length);
  }
  return output;
}

void KFOpusEncoder::destroy() {
  std::lock_guard lock(mutex_);
  destroyLocked();
}

bool KFOpusEncoder::isCreated() const {
  std::lock_guard lock(mutex_);
  return mIsCreated;
}

int KFOpusEncoder::createStatus() const {
  std::lock_guard lock(mutex_);
  return createStatus_;
}

// Call with mutex_ held. The null check lets create(), destroy() and the destructor all use it in
// any order.
void KFOpusEncoder::destroyLocked() {
  if (mEncoder != nullptr) opus_encoder_destroy(mEncoder);
  mEncoder = nullptr;
  mIsCreated = false;
}
