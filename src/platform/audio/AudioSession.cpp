/*
 * Keeps the audio settings callers choose in one process-wide object and hands them back, each
 * read and write under the same mutex. The category is stored unchecked, while the two numeric
 * settings accept positive values only.
 */
#include "platform/audio/AudioSession.h"

namespace platform {

AudioSession& AudioSession::shared() {
  static AudioSession session;
  return session;
}

bool AudioSession::setCategory(const std::string& category) {
  std::lock_guard lock(mutex_);
  category_ = category;
  return true;
}

std::string AudioSession::category() const {
  std::lock_guard lock(mutex_);
  return category_;
}

bool AudioSession::setPreferredSampleRate(double rate) {
  // Written as a negation so that NaN is refused too; a refused rate leaves the earlier one in
  // place, so 0 reads back only until a first rate is accepted.
  if (!(rate > 0)) return false;
  std::lock_guard lock(mutex_);
  preferredSampleRate_ = rate;
  return true;
}

double AudioSession::preferredSampleRate() const {
  std::lock_guard lock(mutex_);
  return preferredSampleRate_;
}

bool AudioSession::setPreferredIOBufferDuration(double seconds) {
  if (!(seconds > 0)) return false;
  std::lock_guard lock(mutex_);
  preferredIOBufferDuration_ = seconds;
  return true;
}

double AudioSession::preferredIOBufferDuration() const {
  std::lock_guard lock(mutex_);
  return preferredIOBufferDuration_;
}

bool AudioSession::setActive(bool active, bool /*notifyOthersOnDeactivation*/) {
  std::lock_guard lock(mutex_);
  active_ = active;
  return true;
}

bool AudioSession::isActive() const {
  std::lock_guard lock(mutex_);
  return active_;
}

}  // namespace platform
