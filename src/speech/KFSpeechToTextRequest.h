/*
 * Declares the request kind whose result format decides both the "outputFormat" sent and the class
 * of the result.
 */
#pragma once

#include "speech/KFFormattedSpeechRequest.h"
#include "speech/KFSpeechToTextRequestDelegate.h"
#include "speech/KFSpeechToTextResultFormat.h"

// A speech-to-text request (service path "/speech/recognizer/v2"), sending "recognitionParams".
// Main loop only.
class KFSpeechToTextRequest
    : public KFFormattedSpeechRequest<KFSpeechToTextRequest, KFSpeechToTextRequestDelegate,
                                      KFSpeechToTextResultFormat> {
 public:
  static constexpr const char* kDefaultUriPath = "/speech/recognizer/v2";

  nlohmann::json dictionaryDescription() const override;
  void handleResult(const nlohmann::json& answer) override;

 private:
  // Befriends the base instantiation named above, not the whole template, so the intent kind's
  // base gets no access here.
  friend KFFormattedSpeechRequest;
  using KFFormattedSpeechRequest::KFFormattedSpeechRequest;
};
