#pragma once

#include <optional>

// The four time-outs of one spoken request, in seconds: connecting, waiting for speech, the
// longest speech, and waiting for the answer after recording stopped. Value type; any thread.
class KFSpeechRecognitionTimeouts {
 public:
  KFSpeechRecognitionTimeouts() = default;  // 3, 5, 5 and 5 seconds

  // No value unless all four are greater than 0.
  static std::optional<KFSpeechRecognitionTimeouts> create(double connectionTimeoutSecs,
                                                           double noSpeechTimeoutSecs,
                                                           double maxSpeechTimeoutSecs,
                                                           double responseTimeoutSecs) {
    if (!(connectionTimeoutSecs > 0 && noSpeechTimeoutSecs > 0 && maxSpeechTimeoutSecs > 0 &&
          responseTimeoutSecs > 0)) {
      return std::nullopt;
    }
    KFSpeechRecognitionTimeouts timeouts;
    timeouts.connection_ = connectionTimeoutSecs;
    timeouts.noSpeech_ = noSpeechTimeoutSecs;
    timeouts.maxSpeech_ = maxSpeechTimeoutSecs;
    timeouts.response_ = responseTimeoutSecs;
    return timeouts;
  }

  double connectionTimeoutSecs() const { return connection_; }
  double noSpeechTimeoutSecs() const { return noSpeech_; }
  double maxSpeechTimeoutSecs() const { return maxSpeech_; }
  double responseTimeoutSecs() const { return response_; }

 private:
  double connection_ = 3;
  double noSpeech_ = 5;
  double maxSpeech_ = 5;
  double response_ = 5;
};
