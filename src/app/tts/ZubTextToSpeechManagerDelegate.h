#pragma once

#include <optional>

#include "platform/Error.h"

// Hears when the text-to-speech client begins and ends speaking. Both calls come on the main
// loop; they do not always pair (a failed request gives a finish without a begin, a cancel before
// any audio played gives a begin without a finish).
class ZubTextToSpeechManagerDelegate {
 public:
  virtual ~ZubTextToSpeechManagerDelegate() = default;

  // A playback is about to start.
  virtual void textToSpeechManagerWillBeginSpeaking() = 0;
  // A playback ended (no error), or a request or playback failed (an error of
  // ZubTextToSpeechManager::kErrorDomain).
  virtual void textToSpeechManagerDidFinishSpeakingWithError(
      const std::optional<platform::Error>& error) = 0;
};
