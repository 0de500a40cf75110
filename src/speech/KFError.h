#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"

// The one error domain of the speech library.
inline constexpr const char* kKFErrorDomain = "com.tarnix.saltmarsh.kelpfield.ErrorDomain";

// Codes of the speech library's errors (1005 and 1006 are not used).
enum KFErrorCode : long {
  KFErrorCodeResponseNotJSON = 1001,
  KFErrorCodeAudioSetup = 1002,
  KFErrorCodeStream = 1003,
  KFErrorCodeConnectionTimeout = 1004,
  KFErrorCodeResponseTimeout = 1007,
  KFErrorCodeRequestExpired = 1008,
  KFErrorCodeMissingParameter = 1009,
  KFErrorCodeConnectionFailed = 1010,
};

// Makes the speech library's errors: the domain above, a code and a message as the localised
// description. The named makers below give each message of the error table its exact text, so
// every raiser of an error writes it the same way. Numbers are formatted independently of the
// process locale. Any thread.
class KFError {
 public:
  // An error of the speech domain. A message of std::nullopt leaves the description empty.
  static platform::Error kfErrorWithCode(long code, std::optional<std::string> message);

  // 1001 "Failed to parse response JSON".
  static platform::Error responseNotJSON();
  // 1002 "<call> error: [<status>]", for the audio set-up calls ("AudioQueueNewInput",
  // "AudioQueueGetProperty StreamDescription", "AudioQueueSetProperty EnableLevelMetering");
  // the status is also kept in the user info (see audioStatus).
  static platform::Error audioQueueFailed(std::string_view call, int32_t status);
  // 1002 "<call>[<index>] error: [<status>]" ("AudioQueueAllocateBuffer",
  // "AudioQueueEnqueueBuffer").
  static platform::Error audioQueueBufferFailed(std::string_view call, int32_t index,
                                                int32_t status);
  // 1002 "AudioQueue input device lost: [<status>]": the microphone went away while recording.
  static platform::Error audioInputLost();
  // The platform audio status of a capture error made above (1002), when it carries one.
  static std::optional<int32_t> audioStatus(const platform::Error& error);
  // 1002 "[<result>] Failed to write to producer stream".
  static platform::Error producerWriteFailed(int32_t result);
  // 1003 "[<result>] Failed to sent footer".
  static platform::Error footerWriteFailed(long result);
  // 1003 "NSStreamEventErrorOccured".
  static platform::Error producerStreamError();
  // 1003 "[<status>] <body>": the service answered with another status than 200.
  static platform::Error unexpectedStatus(long status, std::string_view body);
  // 1004 "Connection timeout [<seconds with three decimals>s]".
  static platform::Error connectionTimeout(double seconds);
  // 1007 "Response timeout [<seconds with three decimals>s]".
  static platform::Error responseTimeout(double seconds);
  // 1008 "[<status>] Date&Time settings on the device is not correct."
  static platform::Error requestExpired(long status);
  // 1009 "[<status>] <body>": the service reports a missing parameter.
  static platform::Error missingParameter(long status, std::string_view body);
  // 1009 with one of the fixed messages of the URL builder and signer.
  static platform::Error missingParameter(std::string_view message);
  // 1010 "Connection failed with error code [<code>] and details [<description>]".
  static platform::Error connectionFailed(long code, std::string_view description);
};
