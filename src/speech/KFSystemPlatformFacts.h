#pragma once

#include "speech/KFPlatformFacts.h"

// The facts of the machine the program runs on: reachability from the machine's network
// interfaces (wireless and other non-loopback interfaces that are up count as Wi-Fi, wwan* as
// the WAN), no cellular radio and no carrier, the operating system from uname. Any thread.
class KFSystemPlatformFacts : public KFPlatformFacts {
 public:
  Internet internetReachability() const override;
  std::optional<std::string> radioAccessTechnology() const override { return std::nullopt; }
  std::optional<std::string> carrierName() const override { return std::nullopt; }
  std::optional<Device> currentDevice() const override;
  std::string machineName() const override;
};
