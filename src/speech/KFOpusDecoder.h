#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "speech/AudioStreamBasicDescription.h"
#include "speech/KFDecoder.h"

struct OpusDecoder;

// Decodes a run of constant-size Opus packets (as KFOpusEncoder makes them) back into 16-bit PCM.
// The packet size follows from the frame duration and the bit rate (80 bytes for 20 ms at
// 32000 bit/s). A packet the codec refuses is logged and skipped. Any one thread at a time; the
// codec state is locked.
class KFOpusDecoder : public KFDecoder {
 public:
  // nullptr when the duration is not above 0, the bit rate is 0, the format is not interleaved
  // 16-bit PCM, or a frame or a packet would be empty.
  static std::shared_ptr<KFOpusDecoder> create(const AudioStreamBasicDescription& format,
                                               double inputFrameDuration, uint64_t inputBitrate);
  ~KFOpusDecoder() override;

  void create() override;
  std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> encoded) override;
  void destroy() override;

  bool isCreated() const;
  // Bytes of one packet.
  size_t packetBytes() const { return packetBytes_; }

 private:
  KFOpusDecoder() = default;
  void destroyLocked();

  AudioStreamBasicDescription mAudioFormat;
  double mInputFrameDuration = 0;
  uint64_t mInputFrameSize = 0;
  uint64_t mInputBitrate = 0;
  size_t packetBytes_ = 0;
  mutable std::mutex mutex_;
  OpusDecoder* mDecoder = nullptr;
  bool mIsCreated = false;
};
