/*
 * Builds the errors of the HTTP domain and maps libcurl's result codes onto the stable
 * HttpErrorCode values. A failed transfer takes its code from httpErrorCodeForCurl() and then goes
 * through httpError(), which joins the code's fixed text with curl's own message.
 */
#include "platform/HttpError.h"

#include <curl/curl.h>

namespace platform {
namespace {

// The switch has no default, so a compiler can warn when an enumerator is added without a text.
// Unknown, or a number cast to the enum that matches no case, ends at the general sentence below.
const char* describe(HttpErrorCode code) {
  switch (code) {
    case HttpErrorCode::Cancelled:
      return "The request was cancelled.";
    case HttpErrorCode::BadURL:
      return "The request is not valid.";
    case HttpErrorCode::TimedOut:
      return "The request timed out.";
    case HttpErrorCode::UnsupportedURL:
      return "The URL's scheme is not supported.";
    case HttpErrorCode::CannotFindHost:
      return "The server's host name could not be resolved.";
    case HttpErrorCode::CannotConnectToHost:
      return "Could not connect to the server.";
    case HttpErrorCode::NetworkConnectionLost:
      return "The network connection was lost.";
    case HttpErrorCode::TooManyRedirects:
      return "Too many redirects.";
    case HttpErrorCode::BadServerResponse:
      return "The server's reply could not be read.";
    case HttpErrorCode::UserCancelledAuthentication:
      return "The server was not trusted.";
    case HttpErrorCode::CannotDecodeContentData:
      return "The reply's content could not be decoded.";
    case HttpErrorCode::DataLengthExceedsMaximum:
      return "The reply is longer than the request allows.";
    case HttpErrorCode::RequestBodyStreamExhausted:
      return "The request body stream failed.";
    case HttpErrorCode::InsecureConnectionRefused:
      return "Plain http is allowed only to loopback addresses.";
    case HttpErrorCode::SecureConnectionFailed:
      return "A secure connection could not be made.";
    case HttpErrorCode::ServerCertificateUntrusted:
      return "The server's certificate could not be verified.";
    case HttpErrorCode::Unknown:
      break;
  }
  return "The request failed.";
}

}  // namespace

Error httpError(HttpErrorCode code, const std::string& detail) {
  std::string description = describe(code);
  // One space separates the two texts: Unknown with "Out of memory." reads "The request failed.
  // Out of memory.", and an empty detail leaves no trailing space.
  if (!detail.empty()) description += " " + detail;
  return Error(kHttpErrorDomain, static_cast<long>(code), std::move(description));
}

// Several curl codes share one stable code, so curl's number cannot be recovered from the result.
// A code that is not listed becomes Unknown.
HttpErrorCode httpErrorCodeForCurl(int curlCode) {
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpErrorCode::UnsupportedURL;
    case CURLE_URL_MALFORMAT:
      return HttpErrorCode::BadURL;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
      return HttpErrorCode::CannotFindHost;
    case CURLE_COULDNT_CONNECT:
      return HttpErrorCode::CannotConnectToHost;
    case CURLE_WEIRD_SERVER_REPLY:
      return HttpErrorCode::BadServerResponse;
    // In this group the exchange itself broke: HTTP/2 or HTTP/3 framing failed, the reply ended
    // early or never came, or a send or receive failed.
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return HttpErrorCode::NetworkConnectionLost;
    // This is about reading the upload from the application's side; a failed read from the socket
    // is CURLE_RECV_ERROR above.
    case CURLE_READ_ERROR:
      return HttpErrorCode::RequestBodyStreamExhausted;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorCode::TimedOut;
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpErrorCode::Cancelled;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpErrorCode::TooManyRedirects;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return HttpErrorCode::SecureConnectionFailed;
    // Here a certificate was presented and refused, while the group above covers failures of the
    // TLS set-up.
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return HttpErrorCode::ServerCertificateUntrusted;
    case CURLE_BAD_CONTENT_ENCODING:
      return HttpErrorCode::CannotDecodeContentData;
    case CURLE_FILESIZE_EXCEEDED:
      return HttpErrorCode::DataLengthExceedsMaximum;
    default:
      return HttpErrorCode::Unknown;
  }
}

}  // namespace platform
