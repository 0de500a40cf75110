#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Error.h"

namespace ui {

// The audio session the phone asks for: a category, whether its sound mixes with other
// programs' sound, and whether it is active. On Linux the sound server mixes everything, so
// the session only keeps what was asked, for the callers that read it back. Main loop only.
class AudioSession {
 public:
  static constexpr const char* kCategoryAmbient = "Ambient";
  static constexpr const char* kCategoryPlayback = "Playback";
  static constexpr const char* kCategoryPlayAndRecord = "PlayAndRecord";
  static constexpr const char* kCategoryRecord = "Record";
  // The property code of "mix with others" ('cmix').
  static constexpr uint32_t kPropertyOverrideCategoryMixWithOthers = 1668114808;

  static AudioSession& shared();

  const std::string& category() const { return category_; }
  // Fails for an unknown category (nothing changes).
  std::optional<platform::Error> setCategory(const std::string& category);
  // A 4-byte property by code; unknown codes fail.
  platform::Result<uint32_t> property(uint32_t code) const;
  std::optional<platform::Error> setProperty(uint32_t code, uint32_t value);
  bool isActive() const { return active_; }
  std::optional<platform::Error> setActive(bool active);
  // Back to the first state (for tests).
  void reset();

 private:
  std::string category_ = kCategoryAmbient;
  uint32_t mixWithOthers_ = 0;
  bool active_ = false;
};

}  // namespace ui
