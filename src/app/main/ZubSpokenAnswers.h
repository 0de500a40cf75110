#pragma once

#include <string>
#include <vector>

#include "platform/UserInfo.h"

namespace platform {
class ManagedObjectContext;
}

// Which answers of a store update are spoken: the updated answers (read from `context`), each
// with a spoken text, in the update's order, except unavailable ones and those of a "-nospeech"
// template; none at all while a screen reader runs (it reads the answer) or when the update
// inserted a by-the-way item (the item's own answer comes with it).
//
//   for (const std::string& text : ZubSpokenAnswers::textsToSpeak(info, *context)) speak(text);
//
// Main loop only (the context is the main thread's).
class ZubSpokenAnswers {
 public:
  // The template suffix of answers that are shown but never spoken.
  static constexpr const char* kNoSpeechSuffix = "-nospeech";

  static std::vector<std::string> textsToSpeak(const platform::UserInfo& info,
                                               platform::ManagedObjectContext& context);
};
