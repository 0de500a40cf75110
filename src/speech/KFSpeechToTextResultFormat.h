#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "speech/KFSpeechResultFormat.h"

// The format of a speech-to-text answer: type 0 "ARRF", type 1 "DICTIONARY"; other types
// have no name. Value type; any thread.
class KFSpeechToTextResultFormat : public KFSpeechResultFormat {
 public:
  KFSpeechToTextResultFormat() = default;
  explicit KFSpeechToTextResultFormat(int64_t type) : type_(type) {}

  int64_t type() const { return type_; }

  static std::optional<std::string> convertTypeEnumToString(int64_t type) {
    if (type == 0) return "ARRF";
    if (type == 1) return "DICTIONARY";
    return std::nullopt;
  }

 private:
  int64_t type_ = 0;
};
