#pragma once

#include "platform/Error.h"

namespace ui {

// The errors a web view reports. URL-loading errors use the stable codes below (the same
// numbers as the HTTP client's, plus the web view's own); frame errors are about what the view
// does with a page it has received.
inline constexpr const char* kWebUrlLoadingErrorDomain = "ui.web.loading";
inline constexpr const char* kWebFrameErrorDomain = "ui.web.frame";

enum class WebUrlLoadingCode : long {
  Unknown = -1,
  Cancelled = -999,
  BadURL = -1000,
  TimedOut = -1001,
  UnsupportedURL = -1002,
  CannotFindHost = -1003,
  CannotConnectToHost = -1004,
  NetworkConnectionLost = -1005,
  DNSLookupFailed = -1006,
  TooManyRedirects = -1007,
  ResourceUnavailable = -1008,
  NotConnectedToInternet = -1009,
  RedirectToNonExistentLocation = -1010,
  BadServerResponse = -1011,
  UserCancelledAuthentication = -1012,
  UserAuthenticationRequired = -1013,
  ZeroByteResource = -1014,
  CannotDecodeRawData = -1015,
  CannotDecodeContentData = -1016,
  CannotParseResponse = -1017,
  InsecureConnectionRefused = -1022,
  FileDoesNotExist = -1100,
  DataLengthExceedsMaximum = -1103,
  SecureConnectionFailed = -1200,
  ServerCertificateHasBadDate = -1201,
  ServerCertificateUntrusted = -1202,
  ServerCertificateHasUnknownRoot = -1203,
  ServerCertificateNotYetValid = -1204,
  ClientCertificateRejected = -1205,
};

enum class WebFrameCode : long {
  // The reply is of a kind the view does not show (neither a document nor an image).
  CannotShowContent = 100,
  // A plug-in took over the load.
  PlugInWillHandleLoad = 204,
  // No page can be shown here: no display answers, so the web engine cannot run.
  NoDisplay = 300,
  // The web engine is not installed (or cannot be loaded).
  EngineMissing = 301,
  // The process that showed the page ended (it crashed, or ran out of memory).
  PageProcessEnded = 302,
  // The engine failed for a reason of its own.
  EngineFailed = 303,
  // The page needed more memory than a page may have, and its process was ended.
  PageOverMemoryBudget = 304,
  // The page went somewhere more private than itself: the local network or this machine.
  AddressNotAllowed = 305,
  // The address's port belongs to another kind of service (mail, say), which pages never reach.
  PortNotAllowed = 306,
};

platform::Error webLoadingError(WebUrlLoadingCode code, const std::string& detail = {});
platform::Error webFrameError(WebFrameCode code, const std::string& detail = {});

// The URL-loading error for a failure of the HTTP client (kHttpErrorDomain); any other error
// becomes Unknown, keeping its text.
platform::Error webErrorForHttpError(const platform::Error& httpError);

// The error for a failed load as the web engine reports it: its GLib error domain and code (the
// engine's own, the network library's, GIO's, the resolver's and TLS's) and, for a TLS failure,
// the certificate's problems (GTlsCertificateFlags), and the adapter's own refusals
// (kWebEngineRefusalDomain). Unknown domains and codes become Unknown, keeping `message`.
platform::Error webErrorForEngineError(const std::string& domain, int code, unsigned tlsFlags,
                                       const std::string& message);

}  // namespace ui
