#pragma once

#include <cstdint>
#include <string>

// Names the current network type and carrier from the current KFPlatformFacts. Any thread.
class KFNetworkAnalyzer {
 public:
  enum : int64_t { None = 0, Edge = 1, GPRS = 2, ThreeG = 3, LTE = 4, WiFi = 5, Unknown = 6 };

  // Wi-Fi 5, the WAN's radio type (getRadioNetworkType), otherwise 0.
  static int64_t getNetworkType();
  // Edge 1, LTE 4, GPRS 2, the 3G family 3; none or anything else 6.
  static int64_t getRadioNetworkType();
  // "NONE", "EDGE", "GPRS", "3G", "LTE", "WIFI"; "UNKNOWN" for 6 and every other code.
  static std::string stringFromNetworkType(int64_t type);
  // The carrier's name, or "NONE" without one.
  static std::string getCarrier();
};
