#pragma once

#include <memory>

#include "speech/KFSpeechRequestDelegate.h"
#include "speech/KFSpeechToTextResult.h"

// Receives the result of a KFSpeechToTextRequest, on the main loop.
class KFSpeechToTextRequestDelegate : public KFSpeechRequestDelegate {
 public:
  // The parsed answer, or nullptr when no result could be made from it.
  virtual void didFinishWithTextResult(std::shared_ptr<KFSpeechToTextResult> result) = 0;
};
