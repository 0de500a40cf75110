/*
 * Turns failures of the HTTP client and of the web engine into platform::Error values in two
 * domains, one for loading a page and one for showing it. The two plain makers put a fixed
 * sentence before the detail, while the two converters choose a code and carry the source's text
 * along. For engine errors the order of the tests decides the result: special cases come first,
 * then the kEngineErrors table, then fallbacks for a whole domain. No state is kept between calls.
 */
#include "ui/web/WebLoadError.h"

#include <gio/gio.h>

#include "platform/HttpError.h"
#include "ui/web/WebEngine.h"

namespace ui {

using platform::HttpErrorCode;

// The detail follows the fixed sentence after one space, and an empty detail adds nothing. For
// example, "Try later." gives "The page could not be loaded. Try later."
platform::Error webLoadingError(WebUrlLoadingCode code, const std::string& detail) {
  std::string description = "The page could not be loaded.";
  if (!detail.empty()) description += " " + detail;
  return platform::Error(kWebUrlLoadingErrorDomain, static_cast<long>(code),
                         std::move(description));
}

// The numbers of this domain are not the engine's: 300 is NoDisplay here but a transport failure
// in WebKitNetworkError. A caller therefore has to choose a WebFrameCode and not pass an engine
// code through.
platform::Error webFrameError(WebFrameCode code, const std::string& detail) {
  std::string description = "The page could not be shown.";
  if (!detail.empty()) description += " " + detail;
  return platform::Error(kWebFrameErrorDomain, static_cast<long>(code), std::move(description));
}

namespace {

// Cases are matched by name, so a number that is no known HTTP code cannot leak out as a loading
// code: it matches no case, leaves the switch and becomes Unknown. With no default label, a
// compiler that checks switches can point out an enumerator added later.
WebUrlLoadingCode loadingCodeFor(HttpErrorCode code) {
  switch (code) {
    case HttpErrorCode::Cancelled:
      return WebUrlLoadingCode::Cancelled;
    case HttpErrorCode::BadURL:
      return WebUrlLoadingCode::BadURL;
    case HttpErrorCode::TimedOut:
      return WebUrlLoadingCode::TimedOut;
    case HttpErrorCode::UnsupportedURL:
      return WebUrlLoadingCode::UnsupportedURL;
    case HttpErrorCode::CannotFindHost:
      return WebUrlLoadingCode::CannotFindHost;
    case HttpErrorCode::CannotConnectToHost:
      return WebUrlLoadingCode::CannotConnectToHost;
    case HttpErrorCode::NetworkConnectionLost:
      return WebUrlLoadingCode::NetworkConnectionLost;
    case HttpErrorCode::TooManyRedirects:
      return WebUrlLoadingCode::TooManyRedirects;
    case HttpErrorCode::BadServerResponse:
      return WebUrlLoadingCode::BadServerResponse;
    case HttpErrorCode::UserCancelledAuthentication:
      return WebUrlLoadingCode::UserCancelledAuthentication;
    case HttpErrorCode::CannotDecodeContentData:
      return WebUrlLoadingCode::CannotDecodeContentData;
    case HttpErrorCode::DataLengthExceedsMaximum:
      return WebUrlLoadingCode::DataLengthExceedsMaximum;
    case HttpErrorCode::InsecureConnectionRefused:
      return WebUrlLoadingCode::InsecureConnectionRefused;
    case HttpErrorCode::SecureConnectionFailed:
      return WebUrlLoadingCode::SecureConnectionFailed;
    case HttpErrorCode::ServerCertificateUntrusted:
      return WebUrlLoadingCode::ServerCertificateUntrusted;
    case HttpErrorCode::RequestBodyStreamExhausted:
    case HttpErrorCode::Unknown:
      break;
  }
  return WebUrlLoadingCode::Unknown;
}

}  // namespace

platform::Error webErrorForHttpError(const platform::Error& httpError) {
  WebUrlLoadingCode code = WebUrlLoadingCode::Unknown;
  // A code has meaning only within its domain, so the cast waits for this test.
  if (httpError.domain == platform::kHttpErrorDomain) {
    code = loadingCodeFor(static_cast<HttpErrorCode>(httpError.code));
  }
  return platform::Error(kWebUrlLoadingErrorDomain, static_cast<long>(code), httpError.description);
}

namespace {

// The web engine's own error codes (WebKitError.h), by domain.
constexpr int kNetworkTransport = 300, kNetworkUnknownProtocol = 301, kNetworkCancelled = 302,
              kNetworkFileDoesNotExist = 303;
constexpr int kPolicyCannotShowMimeType = 100, kPolicyCannotShowUri = 101,
              kPolicyInterruptedByPolicyChange = 102, kPolicyRestrictedPort = 103;
constexpr int kPluginWillHandleLoad = 204;
// How the engine's error for a redirect chain past its limit begins.
constexpr const char* kEngineTooManyRedirects = "Load cannot follow more than";
// The network library's session errors (SoupSessionError).
constexpr int kSoupParsing = 0, kSoupEncoding = 1, kSoupTooManyRedirects = 2,
              kSoupRedirectNoLocation = 4, kSoupRedirectBadUri = 5;

// Pairs an engine domain and code with the loading code they become. The domain is the text of a
// GLib error quark, compared by content. A row can give only a loading error, so a failure that
// must become a frame error needs its own test ahead of the table.
struct EngineErrorRow {
  const char* domain;
  int code;
  WebUrlLoadingCode loading;
};

// Failures of loading a page, as the engine names them, and what they mean here.
constexpr EngineErrorRow kEngineErrors[] = {
    {"WebKitNetworkError", kNetworkCancelled, WebUrlLoadingCode::Cancelled},
    {"WebKitNetworkError", kNetworkFileDoesNotExist, WebUrlLoadingCode::FileDoesNotExist},
    {"WebKitNetworkError", kNetworkUnknownProtocol, WebUrlLoadingCode::UnsupportedURL},
    {"WebKitNetworkError", kNetworkTransport, WebUrlLoadingCode::NetworkConnectionLost},
    // A navigation the browser refused (a redirect it would not follow, a download).
    {"WebKitPolicyError", kPolicyInterruptedByPolicyChange, WebUrlLoadingCode::Cancelled},
    {"WebKitPolicyError", kPolicyCannotShowUri, WebUrlLoadingCode::UnsupportedURL},
    {"g-io-error-quark", G_IO_ERROR_CANCELLED, WebUrlLoadingCode::Cancelled},
    {"g-io-error-quark", G_IO_ERROR_TIMED_OUT, WebUrlLoadingCode::TimedOut},
    {"g-io-error-quark", G_IO_ERROR_HOST_NOT_FOUND, WebUrlLoadingCode::CannotFindHost},
    {"g-io-error-quark", G_IO_ERROR_CONNECTION_REFUSED, WebUrlLoadingCode::CannotConnectToHost},
    {"g-io-error-quark", G_IO_ERROR_HOST_UNREACHABLE, WebUrlLoadingCode::CannotConnectToHost},
    {"g-io-error-quark", G_IO_ERROR_PROXY_FAILED, WebUrlLoadingCode::CannotConnectToHost},
    {"g-io-error-quark", G_IO_ERROR_NETWORK_UNREACHABLE, WebUrlLoadingCode::NotConnectedToInternet},
    {"g-io-error-quark", G_IO_ERROR_CONNECTION_CLOSED, WebUrlLoadingCode::NetworkConnectionLost},
    {"g-io-error-quark", G_IO_ERROR_NOT_CONNECTED, WebUrlLoadingCode::NetworkConnectionLost},
    {"g-io-error-quark", G_IO_ERROR_PROXY_AUTH_FAILED,
     WebUrlLoadingCode::UserAuthenticationRequired},
    {"g-io-error-quark", G_IO_ERROR_PROXY_NEED_AUTH, WebUrlLoadingCode::UserAuthenticationRequired},
    {"g-resolver-error-quark", G_RESOLVER_ERROR_NOT_FOUND, WebUrlLoadingCode::CannotFindHost},
    {"g-resolver-error-quark", G_RESOLVER_ERROR_TEMPORARY_FAILURE,
     WebUrlLoadingCode::DNSLookupFailed},
    {"g-resolver-error-quark", G_RESOLVER_ERROR_INTERNAL, WebUrlLoadingCode::DNSLookupFailed},
    {"soup-session-error-quark", kSoupParsing, WebUrlLoadingCode::CannotParseResponse},
    {"soup-session-error-quark", kSoupEncoding, WebUrlLoadingCode::CannotDecodeContentData},
    {"soup-session-error-quark", kSoupTooManyRedirects, WebUrlLoadingCode::TooManyRedirects},
    {"soup-session-error-quark", kSoupRedirectNoLocation,
     WebUrlLoadingCode::RedirectToNonExistentLocation},
    {"soup-session-error-quark", kSoupRedirectBadUri,
     WebUrlLoadingCode::RedirectToNonExistentLocation},
    {"g-tls-error-quark", G_TLS_ERROR_CERTIFICATE_REQUIRED,
     WebUrlLoadingCode::ClientCertificateRejected},
};

// A server certificate's problems, the first that applies.
WebUrlLoadingCode certificateCode(unsigned flags) {
  // The flags are a bit mask and several may be set, so the order here ranks them: an expired
  // certificate from an unknown issuer reports the bad date, not the unknown root. A mask of 0, or
  // one with only other flags, ends as ServerCertificateUntrusted.
  if (flags & G_TLS_CERTIFICATE_EXPIRED) return WebUrlLoadingCode::ServerCertificateHasBadDate;
  if (flags & G_TLS_CERTIFICATE_NOT_ACTIVATED) {
    return WebUrlLoadingCode::ServerCertificateNotYetValid;
  }
  if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA) {
    return WebUrlLoadingCode::ServerCertificateHasUnknownRoot;
  }
  return WebUrlLoadingCode::ServerCertificateUntrusted;
}

}  // namespace

// Loading errors made here carry `message` alone, while those made through webFrameError have the
// fixed sentence before it.
platform::Error webErrorForEngineError(const std::string& domain, int code, unsigned tlsFlags,
                                       const std::string& message) {
  // The engine stops a chain of redirects itself, with an error of no domain that only its text
  // tells apart.
  if (domain.empty() && message.rfind(kEngineTooManyRedirects, 0) == 0) {
    // An empty domain matches no later test, so without this branch the failure would end as
    // Unknown. Searching with rfind from position 0 is a prefix test, so the rest of the text may
    // vary.
    return platform::Error(kWebUrlLoadingErrorDomain,
                           static_cast<long>(WebUrlLoadingCode::TooManyRedirects), message);
  }
  if (domain == kWebEngineRefusalDomain) {
    // A number that matches no case drops out of the switch and becomes EngineFailed.
    switch (static_cast<WebEngineRefusal>(code)) {
      case WebEngineRefusal::TooLarge:
        return platform::Error(kWebUrlLoadingErrorDomain,
                               static_cast<long>(WebUrlLoadingCode::DataLengthExceedsMaximum),
                               message);
      case WebEngineRefusal::AddressNotAllowed:
        return webFrameError(WebFrameCode::AddressNotAllowed, message);
    }
    return webFrameError(WebFrameCode::EngineFailed, message);
  }
  if (domain == "WebKitPluginError") {
    return webFrameError(code == kPluginWillHandleLoad ? WebFrameCode::PlugInWillHandleLoad
                                                       : WebFrameCode::EngineFailed,
                         message);
  }
  // The table has no row for this code or for the restricted port below; without these two tests
  // both would reach the WebKitPolicyError fallback and become EngineFailed.
  if (domain == "WebKitPolicyError" && code == kPolicyCannotShowMimeType) {
    return webFrameError(WebFrameCode::CannotShowContent, message);
  }
  if (domain == "WebKitPolicyError" && code == kPolicyRestrictedPort) {
    return webFrameError(WebFrameCode::PortNotAllowed, message);
  }
  // Domain and code must match together because numbers repeat between domains: 1 is an encoding
  // failure for soup-session-error-quark and a temporary lookup failure for
  // g-resolver-error-quark.
  for (const EngineErrorRow& row : kEngineErrors) {
    if (domain == row.domain && code == row.code) {
      return platform::Error(kWebUrlLoadingErrorDomain, static_cast<long>(row.loading), message);
    }
  }
  // A required client certificate has already matched its row, so the remaining TLS codes arrive
  // here. tlsFlags counts only for a bad certificate; a failed handshake, for one, becomes
  // SecureConnectionFailed whatever the flags hold.
  if (domain == "g-tls-error-quark") {
    WebUrlLoadingCode loading = code == G_TLS_ERROR_BAD_CERTIFICATE
                                    ? certificateCode(tlsFlags)
                                    : WebUrlLoadingCode::SecureConnectionFailed;
    return platform::Error(kWebUrlLoadingErrorDomain, static_cast<long>(loading), message);
  }
  // This has to follow the table, or an interrupted navigation (102) would be reported as an
  // engine failure and not as Cancelled.
  if (domain == "WebKitPolicyError") return webFrameError(WebFrameCode::EngineFailed, message);
  return platform::Error(kWebUrlLoadingErrorDomain, static_cast<long>(WebUrlLoadingCode::Unknown),
                         message);
}

}  // namespace ui
