#pragma once

#include "speech/KFSpeechResult.h"

// Base of the answers to speech-to-intent requests (KFBif, KFSpeechToIntentDictionaryResult).
class KFSpeechToIntentResult : public KFSpeechResult {
 protected:
  using KFSpeechResult::KFSpeechResult;
};
