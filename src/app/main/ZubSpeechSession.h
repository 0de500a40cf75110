#pragma once

// One spoken question's speech client as the main screen drives it: started once, then stopped
// (the answer is still awaited) or cancelled (nothing more is reported). The production session
// is ZubKFSpeechSession; tests give the screen their own. Main loop only.
class ZubSpeechSession {
 public:
  virtual ~ZubSpeechSession() = default;
  virtual void startListening() = 0;
  virtual void stopListening() = 0;
  virtual void cancel() = 0;
};
