#pragma once

#include <cstdint>
#include <memory>
#include <string>

class ZORMetricEvent;

// The metric event of one spoken question: opened when the speech client starts, timed through
// connecting, recording and waiting for the answer, and recorded once when the question ends,
// with its status code ("200" for a recognition result, the speech library's error code, "0"
// when abandoned). A speech-library error also records a one-off bail-out event. Events go
// through the shared metrics manager; without one nothing is recorded. Main loop only.
class ZubSpeechQuestionMetrics {
 public:
  static constexpr const char* kSource = "Speech2";

  // Opens a new event of `source` for `requestId` (an event still open is dropped unrecorded)
  // and starts its "Total" and "Connecting" timers.
  void start(const std::string& source, const std::string& requestId);
  // Recording started: "Connecting" stops, "Recording" starts.
  void recording();
  // Recording stopped: "Recording" stops, "ResponseWait" starts.
  void processing();
  // Counts the open event as stopped by hand ("manuallyEndpointed" 1).
  void manuallyEndpointed();
  // Ends the question with `code`; only 200 keeps "Total" and counts "success". Records the open
  // event; nothing when none is open.
  void end(int64_t code);
  // Records the bail-out event of a speech-library error `code`.
  void logErrorCode(int64_t code);

  bool isOpen() const { return event_ != nullptr; }
  const std::shared_ptr<ZORMetricEvent>& event() const { return event_; }

 private:
  std::shared_ptr<ZORMetricEvent> event_;
};
