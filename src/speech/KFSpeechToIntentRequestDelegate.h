#pragma once

#include <memory>

#include "speech/KFBif.h"
#include "speech/KFSpeechRequestDelegate.h"

// Receives the result of a KFSpeechToIntentRequest, on the main loop.
class KFSpeechToIntentRequestDelegate : public KFSpeechRequestDelegate {
 public:
  // The parsed answer, or nullptr when no result could be made from it.
  virtual void didFinishWithIntentResult(std::shared_ptr<KFBif> result) = 0;
};
