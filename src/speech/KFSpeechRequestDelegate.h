#pragma once

// Base of the receivers of a request's result. Each request kind narrows it.
class KFSpeechRequestDelegate {
 public:
  virtual ~KFSpeechRequestDelegate() = default;
};
