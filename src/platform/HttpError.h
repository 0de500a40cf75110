#pragma once

#include <string>

#include "platform/Error.h"

namespace platform {

// Failures of HTTP requests: platform::Error values of the domain kHttpErrorDomain whose codes
// are these stable numbers, whatever the network library below reports.
inline constexpr const char* kHttpErrorDomain = "platform.http";

enum class HttpErrorCode : long {
  Unknown = -1,
  Cancelled = -999,
  BadURL = -1000,  // also a malformed request: a header with CR or LF, an empty method
  TimedOut = -1001,
  UnsupportedURL = -1002,
  CannotFindHost = -1003,
  CannotConnectToHost = -1004,
  NetworkConnectionLost = -1005,
  TooManyRedirects = -1007,
  BadServerResponse = -1011,
  UserCancelledAuthentication = -1012,  // the request's trust hook refused the server
  CannotDecodeContentData = -1016,
  DataLengthExceedsMaximum = -1103,    // the reply is longer than the request allows
  RequestBodyStreamExhausted = -1021,  // the body stream failed or was closed early
  InsecureConnectionRefused = -1022,   // plain http to a host that is not loopback
  SecureConnectionFailed = -1200,
  ServerCertificateUntrusted = -1202,
};

// An error of kHttpErrorDomain; `detail`, when given, follows the code's own text.
Error httpError(HttpErrorCode code, const std::string& detail = {});

// The stable code for a libcurl result code (CURLcode as an int).
HttpErrorCode httpErrorCodeForCurl(int curlCode);

}  // namespace platform
