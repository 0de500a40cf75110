#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/HttpHeaders.h"
#include "platform/InputStream.h"
#include "platform/ServerTrust.h"

namespace platform {

// One HTTP request as the caller describes it. A plain value: copy it freely.
//
// The URL must be https, or http to a loopback address (localhost, 127.0.0.0/8, ::1), or any
// http when `allowsPlainHttpToAnyHost` is set; anything else is refused before a connection is
// made. Header names and values may not hold CR or LF.
// A "Host" field set here is sent as given.
struct HttpRequest {
  // The reply body a request may bring unless it says otherwise.
  static constexpr size_t kDefaultMaxReplyBytes = size_t{8} << 20;

  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  // The body, sent with a Content-Length. Ignored when `bodyStream` is set.
  std::string body;
  // A body of unknown length, read as it becomes available and sent chunked (no Content-Length,
  // no wait for "100 Continue"). The client opens it when the connection is up and it first
  // needs body bytes, pauses while it is empty, ends the body at its end and closes it when the
  // exchange ends.
  std::shared_ptr<InputStream> bodyStream;
  // Seconds without progress (connecting, sending or receiving) before the request fails with
  // TimedOut; 0 or less waits for ever.
  double timeoutSeconds = 60;
  // The most reply body bytes this request reads, delivered or collected (each redirect hop
  // counts on its own). A reply that announces more (Content-Length) or brings more fails the
  // request with DataLengthExceedsMaximum as soon as that is known; nothing beyond the limit is
  // delivered.
  size_t maxReplyBytes = kDefaultMaxReplyBytes;
  // The reply ends with its status line and header fields: its body is neither read nor
  // delivered (the connection closes once the header block is in), so `maxReplyBytes` does not
  // apply to it and a reply of any length succeeds with an empty body. For callers that act on the
  // status alone. A redirect that is followed still brings its own body under the limit.
  bool ignoresReplyBody = false;
  // Follow redirects (http and https only, at most `maxRedirects` hops). Off by default: the
  // redirect reply is then the reply.
  bool followRedirects = false;
  int maxRedirects = 10;
  // Lets plain http reach any host, not only loopback. Only the in-app web browser sets it (it
  // shows ordinary web pages); every service client stays https-only.
  bool allowsPlainHttpToAnyHost = false;
  // Called on the network thread for a TLS server that passed verification; returning false
  // refuses the server (the request fails with UserCancelledAuthentication). It can never make
  // an unverified server acceptable. A request with a hook never reuses a connection.
  std::function<bool(const ServerTrust&)> trustHook;
  // Like `trustHook` (asked after it, for a server it accepted), but answered later: called on the
  // network thread, it hands the answer to `decide`, once, from any thread. Meanwhile the request
  // waits without holding up other requests, and nothing of it reaches the server before the
  // answer. Refused, or `decide` dropped unanswered: UserCancelledAuthentication. The request's
  // time-out runs while it waits. The hook must not block.
  std::function<void(const ServerTrust&, std::function<void(bool allowed)> decide)>
      deferredTrustHook;
};

// Why `request` may not be sent (an error of kHttpErrorDomain), or nothing when it may: a URL that
// does not parse (BadURL), a scheme other than http and https (UnsupportedURL), plain http to a
// host that is not loopback (InsecureConnectionRefused), an empty or malformed method or header
// name, or CR, LF or NUL in a header (BadURL).
std::optional<Error> validateHttpRequest(const HttpRequest& request);

// True for "localhost", an IPv4 address in 127.0.0.0/8 and the IPv6 address ::1 (with or
// without brackets).
bool isLoopbackHost(const std::string& host);

}  // namespace platform
