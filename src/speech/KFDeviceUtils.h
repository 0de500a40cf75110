#pragma once

#include <string>

#include "speech/KFPlatformFacts.h"

// The hardware model identifier. Any thread.
class KFDeviceUtils {
 public:
  // The operating system's machine name (such as x86_64).
  static std::string modelId() { return KFPlatformFacts::current()->machineName(); }
};
