#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "speech/AudioStreamBasicDescription.h"
#include "speech/KFEncoder.h"

struct OpusEncoder;

// Encodes 16-bit PCM into constant-bit-rate Opus packets, one per frame of the given duration,
// concatenated with no separator: at 16 kHz, 20 ms and 32000 bit/s every 640 bytes of PCM give
// one 80-byte packet. A trailing part shorter than a frame is padded with silence to a whole
// frame, so every packet has the same size. create() and destroy() on the main loop, encode() on
// the audio thread; the codec state is locked, so a destroy() never frees it under an encode().
class KFOpusEncoder : public KFEncoder {
 public:
  // nullptr when the duration is not above 0, the bit rate is 0, the complexity is above 10, the
  // format is not interleaved 16-bit PCM, or a frame would hold no sample.
  static std::shared_ptr<KFOpusEncoder> create(const AudioStreamBasicDescription& format,
                                               double inputFrameDuration, uint64_t outputBitrate,
                                               uint64_t complexity);
  ~KFOpusEncoder() override;

  // Makes the codec state; a codec error is logged and leaves the encoder not created, with the
  // codec's status in createStatus().
  void create() override;
  // Concatenated packets; an empty input gives no bytes; no value when not created. A frame the
  // codec refuses is dropped.
  std::optional<std::vector<uint8_t>> encode(std::span<const uint8_t> pcm) override;
  void destroy() override;

  bool isCreated() const;
  // The codec's status from the last create(): OPUS_OK (0) when it succeeded or before any, else
  // the negative error code of the call that failed.
  int createStatus() const;
  uint64_t inputFrameSize() const { return mInputFrameSize; }

 private:
  KFOpusEncoder() = default;
  void destroyLocked();

  AudioStreamBasicDescription mAudioFormat;
  uint64_t mOutputBitRate = 0;
  uint64_t mComplexity = 0;
  uint64_t mInputFrameSize = 0;
  mutable std::mutex mutex_;
  OpusEncoder* mEncoder = nullptr;
  bool mIsCreated = false;
  int createStatus_ = 0;
};
