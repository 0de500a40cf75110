/*
 * Turns what the platform reports about the network into small integer codes, and those codes into
 * upper-case names. Reachability is asked first and the radio only on a WAN, so a device on Wi-Fi
 * gives 5 whatever its radio reports. Nothing is cached, so two calls in a row can differ.
 */
#include "speech/KFNetworkAnalyzer.h"

#include "speech/KFPlatformFacts.h"

int64_t KFNetworkAnalyzer::getNetworkType() {
  switch (KFPlatformFacts::current()->internetReachability()) {
    case KFPlatformFacts::Internet::WiFi:
      return WiFi;
    case KFPlatformFacts::Internet::WAN:
      return getRadioNetworkType();
    case KFPlatformFacts::Internet::NotReachable:
      break;
  }
  return None;
}

int64_t KFNetworkAnalyzer::getRadioNetworkType() {
  std::optional<std::string> radio = KFPlatformFacts::current()->radioAccessTechnology();
  if (!radio) return Unknown;
  if (*radio == KFPlatformFacts::kRadioEdge) return Edge;
  if (*radio == KFPlatformFacts::kRadioLTE) return LTE;
  if (*radio == KFPlatformFacts::kRadioGPRS) return GPRS;
  // CDMA1x is not in this list, so it ends as Unknown, like a technology name this code has not
  // met.
  for (const char* threeG :
       {KFPlatformFacts::kRadioWCDMA, KFPlatformFacts::kRadioHSUPA, KFPlatformFacts::kRadioHSDPA,
        KFPlatformFacts::kRadioEHRPD, KFPlatformFacts::kRadioCDMAEVDORev0,
        KFPlatformFacts::kRadioCDMAEVDORevA, KFPlatformFacts::kRadioCDMAEVDORevB}) {
    if (*radio == threeG) return ThreeG;
  }
  return Unknown;
}

std::string KFNetworkAnalyzer::stringFromNetworkType(int64_t type) {
  switch (type) {
    case None:
      return "NONE";
    case Edge:
      return "EDGE";
    case GPRS:
      return "GPRS";
    case ThreeG:
      return "3G";
    case LTE:
      return "LTE";
    case WiFi:
      return "WIFI";
    default:
      return "UNKNOWN";
  }
}

std::string KFNetworkAnalyzer::getCarrier() {
  std::optional<std::string> name = KFPlatformFacts::current()->carrierName();
  // An empty name counts as no carrier.
  return name && !name->empty() ? *name : "NONE";
}
