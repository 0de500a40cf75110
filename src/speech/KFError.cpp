/*
 * Builds the errors of the speech code, all in one domain, with a code for the kind of failure and
 * a message that carries the details in square brackets. Every factory ends in kfErrorWithCode().
 * Failures of a queue call and a lost input device also store the raw status in userInfo, where
 * audioStatus() can read it back without parsing the message.
 */
#include "speech/KFError.h"

#include <charconv>

#include "platform/audio/AudioStatus.h"

namespace {

// "%0.3f" without regard to the process locale.
std::string threeDecimals(double value) {
  // Holds up to 60 digits before the point and three decimals; a longer number falls back to
  // "0.000". 1.5 gives "1.500".
  char buffer[64];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
  if (error != std::errc()) return "0.000";
  return std::string(buffer, end);
}

std::string bracketed(long value) {
  std::string text(1, '[');
  text.append(std::to_string(value));
  text.push_back(']');
  return text;
}

}  // namespace

platform::Error KFError::kfErrorWithCode(long code, std::optional<std::string> message) {
  // An absent message becomes an empty one.
  return platform::Error(kKFErrorDomain, code, message.value_or(std::string()));
}

platform::Error KFError::responseNotJSON() {
  return kfErrorWithCode(KFErrorCodeResponseNotJSON, "Failed to parse response JSON");
}

namespace {

constexpr const char* kAudioStatusKey = "audioStatus";

// Works on its own copy of the error and returns it with the status added.
platform::Error withAudioStatus(platform::Error error, int32_t status) {
  error.userInfo.set(kAudioStatusKey, status);
  return error;
}

}  // namespace

platform::Error KFError::audioQueueFailed(std::string_view call, int32_t status) {
  // A status of 7 from AudioQueueStart gives "AudioQueueStart error: [7]", with 7 also in
  // userInfo.
  return withAudioStatus(
      kfErrorWithCode(KFErrorCodeAudioSetup, std::string(call) + " error: " + bracketed(status)),
      status);
}

platform::Error KFError::audioInputLost() {
  return withAudioStatus(
      kfErrorWithCode(KFErrorCodeAudioSetup, "AudioQueue input device lost: " +
                                                 bracketed(platform::kAudioStatusDeviceLost)),
      platform::kAudioStatusDeviceLost);
}

std::optional<int32_t> KFError::audioStatus(const platform::Error& error) {
  // Codes have meaning only within their domain, so both are checked before the key is read.
  if (error.domain != kKFErrorDomain || error.code != KFErrorCodeAudioSetup) return std::nullopt;
  const nlohmann::json* status = error.userInfo.json(kAudioStatusKey);
  // Other errors with the audio set-up code, such as those for a single buffer or a producer
  // write, carry no status and give no value. The type check comes first because get() throws on a
  // value that is not a number.
  if (status == nullptr || !status->is_number_integer()) return std::nullopt;
  return status->get<int32_t>();
}

platform::Error KFError::audioQueueBufferFailed(std::string_view call, int32_t index,
                                                int32_t status) {
  // The index follows the call's name directly: buffer 1 with status 7 gives
  // "AudioQueueAllocateBuffer[1] error: [7]".
  return kfErrorWithCode(KFErrorCodeAudioSetup,
                         std::string(call) + bracketed(index) + " error: " + bracketed(status));
}

platform::Error KFError::producerWriteFailed(int32_t result) {
  // Uses the audio set-up code, unlike the footer failure below, which uses the stream code.
  return kfErrorWithCode(KFErrorCodeAudioSetup,
                         bracketed(result) + " Failed to write to producer stream");
}

platform::Error KFError::footerWriteFailed(long result) {
  return kfErrorWithCode(KFErrorCodeStream, bracketed(result) + " Failed to sent footer");
}

platform::Error KFError::producerStreamError() {
  return kfErrorWithCode(KFErrorCodeStream, "NSStreamEventErrorOccured");
}

platform::Error KFError::unexpectedStatus(long status, std::string_view body) {
  // The body is added unchanged and at full length, so status 500 with body "busy" gives "[500]
  // busy".
  return kfErrorWithCode(KFErrorCodeStream, bracketed(status) + " " + std::string(body));
}

platform::Error KFError::connectionTimeout(double seconds) {
  // 30 seconds reads "Connection timeout [30.000s]".
  return kfErrorWithCode(KFErrorCodeConnectionTimeout,
                         "Connection timeout [" + threeDecimals(seconds) + "s]");
}

platform::Error KFError::responseTimeout(double seconds) {
  return kfErrorWithCode(KFErrorCodeResponseTimeout,
                         "Response timeout [" + threeDecimals(seconds) + "s]");
}

platform::Error KFError::requestExpired(long status) {
  return kfErrorWithCode(KFErrorCodeRequestExpired,
                         bracketed(status) + " Date&Time settings on the device is not correct.");
}

platform::Error KFError::missingParameter(long status, std::string_view body) {
  // Same code as the overload below, which takes a finished message when there is no status to
  // show.
  return kfErrorWithCode(KFErrorCodeMissingParameter, bracketed(status) + " " + std::string(body));
}

platform::Error KFError::missingParameter(std::string_view message) {
  return kfErrorWithCode(KFErrorCodeMissingParameter, std::string(message));
}

platform::Error KFError::connectionFailed(long code, std::string_view description) {
  // Code 7 and description "lost" give "Connection failed with error code [7] and details [lost]".
  return kfErrorWithCode(KFErrorCodeConnectionFailed, "Connection failed with error code " +
                                                          bracketed(code) + " and details [" +
                                                          std::string(description) + "]");
}
