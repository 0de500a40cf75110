#pragma once

#include <memory>

#include "speech/KFSpeechRequestDelegate.h"
#include "speech/KFSpeechToStorageIdResult.h"

// Receives the result of a KFSpeechToStorageIdRequest, on the main loop.
class KFSpeechToStorageIdRequestDelegate : public KFSpeechRequestDelegate {
 public:
  // The parsed answer, or nullptr when no result could be made from it.
  virtual void didFinishWithStorageIdResult(std::shared_ptr<KFSpeechToStorageIdResult> result) = 0;
};
