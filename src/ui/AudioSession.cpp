/*
 * Checks and stores the requested category, mix value and active flag in one process-wide object,
 * without calling into any audio system. A category or property code that is not recognised
 * returns an error before anything is stored.
 */
#include "ui/AudioSession.h"

namespace ui {

AudioSession& AudioSession::shared() {
  static AudioSession* session = new AudioSession();  // lives as long as the process
  return *session;
}

std::optional<platform::Error> AudioSession::setCategory(const std::string& category) {
  if (category != kCategoryAmbient && category != kCategoryPlayback &&
      category != kCategoryPlayAndRecord && category != kCategoryRecord) {
    return platform::Error("ZubAudioSession", 1, "unknown audio session category");
  }
  category_ = category;
  return std::nullopt;
}

platform::Result<uint32_t> AudioSession::property(uint32_t code) const {
  if (code != kPropertyOverrideCategoryMixWithOthers) {
    return platform::Error("ZubAudioSession", 2, "unknown audio session property");
  }
  return mixWithOthers_;
}

std::optional<platform::Error> AudioSession::setProperty(uint32_t code, uint32_t value) {
  if (code != kPropertyOverrideCategoryMixWithOthers) {
    return platform::Error("ZubAudioSession", 2, "unknown audio session property");
  }
  mixWithOthers_ = value;
  return std::nullopt;
}

std::optional<platform::Error> AudioSession::setActive(bool active) {
  active_ = active;
  return std::nullopt;
}

// Assigning a fresh object in place brings back the field defaults while references obtained from
// shared() stay valid.
void AudioSession::reset() { *this = AudioSession(); }

}  // namespace ui
