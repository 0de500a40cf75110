/*
 * Checks thresholds before a config is built, so the detector's handler can use them unchecked.
 */
#include "speech/KFVADConfig.h"

#include <cmath>

std::shared_ptr<KFVADConfig> KFVADConfig::init() { return initWithLrtThreshold(1.6f, 22, 60); }

std::shared_ptr<KFVADConfig> KFVADConfig::initWithLrtThreshold(float lrtThreshold,
                                                               uint64_t startpointingThreshold,
                                                               uint64_t endpointingThreshold) {
  // NaN needs its own test because NaN < 0 is false. A count of 0 would be reached before any
  // frame had been heard.
  if (std::isnan(lrtThreshold) || lrtThreshold < 0 || startpointingThreshold == 0 ||
      endpointingThreshold == 0) {
    return nullptr;
  }
  return std::shared_ptr<KFVADConfig>(
      new KFVADConfig(lrtThreshold, startpointingThreshold, endpointingThreshold));
}
