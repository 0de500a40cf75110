#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/HttpRequest.h"
#include "platform/InputStream.h"

// Builds the streamed recognition POST. Any thread.
class KFURLRequestFactory {
 public:
  static constexpr double kTimeoutInterval = 50;
  // The longest recognition reply read; a longer one fails the request.
  static constexpr size_t kMaxReplyBytes = size_t{1} << 20;

  // POST to `endpoint` with the body stream, a 50 s time-out, "Content-Type"
  // multipart/form-data with the quoted boundary, "Transfer-Encoding" chunked, then the caller's
  // headers. A caller header can replace neither of those two nor "Content-Length" (names
  // compared without regard to case), and one holding CR, LF or NUL is refused; refused headers
  // are left out and logged by position, never by content.
  static platform::HttpRequest multipartRequestWithEndpoint(
      const std::string& endpoint, const std::string& boundary,
      std::shared_ptr<platform::InputStream> inputStream,
      const std::map<std::string, std::string>& headers);
};
