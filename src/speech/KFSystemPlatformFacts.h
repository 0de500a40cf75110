#pragma once

#include "speech/KFPlatformFacts.h"

// The facts of the machine the program runs on, from the platform's reachability of the internet
// and its device information (no cellular radio and no carrier on Linux). Any thread.
class KFSystemPlatformFacts : public KFPlatformFacts {
 public:
  Internet internetReachability() const override;
  std::optional<std::string> radioAccessTechnology() const override;
  std::optional<std::string> carrierName() const override;
  std::optional<Device> currentDevice() const override;
  std::string machineName() const override;
};
