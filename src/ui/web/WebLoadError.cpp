#include "ui/web/WebLoadError.h"

#include "platform/HttpError.h"

namespace ui {

using platform::HttpErrorCode;

platform::Error webLoadingError(WebUrlLoadingCode code, const std::string& detail) {
  std::string description = "The page could not be loaded.";
  if (!detail.empty()) description += " " + detail;
  return platform::Error(kWebUrlLoadingErrorDomain, static_cast<long>(code),
                         std::move(description));
}

platform::Error webFrameError(WebFrameCode code, const std::string& detail) {
  std::string description = "The page could not be shown.";
  if (!detail.empty()) description += " " + detail;
  return platform::Error(kWebFrameErrorDomain, static_cast<long>(code), std::move(description));
}

namespace {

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
  if (httpError.domain == platform::kHttpErrorDomain) {
    code = loadingCodeFor(static_cast<HttpErrorCode>(httpError.code));
  }
  return platform::Error(kWebUrlLoadingErrorDomain, static_cast<long>(code), httpError.description);
}

}  // namespace ui
