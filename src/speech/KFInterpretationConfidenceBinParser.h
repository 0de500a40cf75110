#pragma once

#include <optional>
#include <string>

// Reads the service's confidence bin names. Any thread.
class KFInterpretationConfidenceBinParser {
 public:
  // "HIGH" 3, "MEDIUM" 2, "LOW" 1, anything else (absence included) 0; case-sensitive.
  static unsigned parse(const std::optional<std::string>& bin) {
    if (!bin) return 0;
    if (*bin == "HIGH") return 3;
    if (*bin == "MEDIUM") return 2;
    if (*bin == "LOW") return 1;
    return 0;
  }
};
