#pragma once

// Base of the result formats a request can ask for. Value type; any thread.
class KFSpeechResultFormat {
 public:
  virtual ~KFSpeechResultFormat() = default;
};
