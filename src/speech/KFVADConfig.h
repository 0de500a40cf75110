#pragma once

#include <cstdint>
#include <memory>

// The three thresholds of voice-activity detection: the detector's likelihood-ratio threshold,
// and the runs of 10 ms frames that start (speech) and end (non-speech) an utterance.
// Immutable; any thread.
class KFVADConfig {
 public:
  // 1.6, 22 (220 ms), 60 (600 ms).
  static std::shared_ptr<KFVADConfig> init();
  // nullptr when the threshold is negative (or not a number) or either count is 0.
  static std::shared_ptr<KFVADConfig> initWithLrtThreshold(float lrtThreshold,
                                                           uint64_t startpointingThreshold,
                                                           uint64_t endpointingThreshold);

  float lrtThreshold() const { return lrtThreshold_; }
  uint64_t startpointingThreshold() const { return startpointingThreshold_; }
  uint64_t endpointingThreshold() const { return endpointingThreshold_; }

 private:
  KFVADConfig(float lrtThreshold, uint64_t startpointingThreshold, uint64_t endpointingThreshold)
      : lrtThreshold_(lrtThreshold),
        startpointingThreshold_(startpointingThreshold),
        endpointingThreshold_(endpointingThreshold) {}

  float lrtThreshold_;
  uint64_t startpointingThreshold_;
  uint64_t endpointingThreshold_;
};
