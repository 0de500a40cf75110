/*
 * Assembles the POST for a streamed body in two steps: the fixed fields and framing headers first,
 * then the caller's headers, filtered one by one. A refused header is skipped and the request is
 * still returned.
 */
#include "speech/KFURLRequestFactory.h"

#include "platform/Log.h"

namespace {

bool hasLineBreakOrNul(const std::string& text) {
  // The explicit length 3 is needed to include the NUL, where a plain C string would end.
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace

platform::HttpRequest KFURLRequestFactory::multipartRequestWithEndpoint(
    const std::string& endpoint, const std::string& boundary,
    std::shared_ptr<platform::InputStream> inputStream,
    const std::map<std::string, std::string>& headers) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = endpoint;
  request.bodyStream = std::move(inputStream);
  request.timeoutSeconds = kTimeoutInterval;
  request.maxReplyBytes = kMaxReplyBytes;
  request.headers.set("Content-Type", "multipart/form-data; boundary=\"" + boundary + "\"");
  request.headers.set("Transfer-Encoding", "chunked");
  size_t index = 0;
  for (const auto& [name, value] : headers) {
    // Counted before the checks, so the logged position includes refused headers and follows the
    // map's name order.
    ++index;
    using platform::HttpHeaders;
    // The body is sent chunked, so a Content-Length would contradict the framing, and another
    // Content-Type could lose the boundary.
    if (HttpHeaders::namesEqual(name, "Content-Type") ||
        HttpHeaders::namesEqual(name, "Transfer-Encoding") ||
        HttpHeaders::namesEqual(name, "Content-Length")) {
      ZUB_LOG_WARNING("KFURLRequestFactory: header %zu would replace a framing header; left out",
                      index);
      continue;
    }
    if (name.empty() || hasLineBreakOrNul(name) || hasLineBreakOrNul(value)) {
      ZUB_LOG_WARNING("KFURLRequestFactory: header %zu holds a line break; left out", index);
      continue;
    }
    request.headers.set(name, value);
  }
  return request;
}
