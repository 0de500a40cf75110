#pragma once

#include <string>

#include "platform/HttpHeaders.h"

namespace platform {

// The status line and header fields of a reply.
struct HttpResponse {
  long statusCode = 0;
  HttpHeaders headers;
  // The URL that answered (after any redirects followed).
  std::string url;
};

// A whole reply: the response and its body.
struct HttpReply {
  HttpResponse response;
  std::string body;
};

}  // namespace platform
