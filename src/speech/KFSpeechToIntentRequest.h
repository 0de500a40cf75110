/*
 * Declares the request kind whose answers become KFBif results; the formatted base template
 * supplies the parts shared with the text kind.
 */
#pragma once

#include "speech/KFFormattedSpeechRequest.h"
#include "speech/KFSpeechToIntentRequestDelegate.h"
#include "speech/KFSpeechToIntentResultFormat.h"

// A speech-to-intent request (service path "/speech/interpreter/v2"), sending "intentParams".
// Main loop only.
class KFSpeechToIntentRequest
    : public KFFormattedSpeechRequest<KFSpeechToIntentRequest, KFSpeechToIntentRequestDelegate,
                                      KFSpeechToIntentResultFormat> {
 public:
  static constexpr const char* kDefaultUriPath = "/speech/interpreter/v2";

  nlohmann::json dictionaryDescription() const override;
  void handleResult(const nlohmann::json& answer) override;

 private:
  // The name means this exact base instantiation, which thereby gains access to the private
  // members.
  friend KFFormattedSpeechRequest;
  using KFFormattedSpeechRequest::KFFormattedSpeechRequest;
};
