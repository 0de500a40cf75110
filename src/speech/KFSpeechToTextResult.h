#pragma once

#include "speech/KFSpeechResult.h"

// Base of the answers to speech-to-text requests (KFArrf, KFSpeechToTextDictionaryResult).
class KFSpeechToTextResult : public KFSpeechResult {
 protected:
  using KFSpeechResult::KFSpeechResult;
};
