// The errors a web view reports: the HTTP client's failures and the web engine's (WebKit's, the
// network library's, GIO's, the resolver's and TLS's errors) in the codes the browser's error
// table uses.
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/HttpError.h"
#include "platform/HttpRequest.h"
#include "ui/web/WebLoadError.h"

namespace ui {
namespace {

TEST(WebEngineErrorTest, EachEngineFailureHasItsLoadingOrFrameCode) {
  using L = WebUrlLoadingCode;
  using F = WebFrameCode;
  struct Case {
    const char* domain;
    int code;
    unsigned tlsFlags;
    const char* expectedDomain;
    long expectedCode;
  };
  auto loading = [](L code) { return static_cast<long>(code); };
  auto frame = [](F code) { return static_cast<long>(code); };
  const char* const kLoading = kWebUrlLoadingErrorDomain;
  const char* const kFrame = kWebFrameErrorDomain;
  const Case cases[] = {
      {"WebKitNetworkError", 302, 0, kLoading, loading(L::Cancelled)},
      {"WebKitNetworkError", 303, 0, kLoading, loading(L::FileDoesNotExist)},
      {"WebKitNetworkError", 301, 0, kLoading, loading(L::UnsupportedURL)},
      {"WebKitNetworkError", 300, 0, kLoading, loading(L::NetworkConnectionLost)},
      {"WebKitNetworkError", 399, 0, kLoading, loading(L::Unknown)},
      {"WebKitPolicyError", 102, 0, kLoading, loading(L::Cancelled)},
      {"WebKitPolicyError", 101, 0, kLoading, loading(L::UnsupportedURL)},
      {"WebKitPolicyError", 103, 0, kFrame, frame(F::PortNotAllowed)},
      {"WebKitPolicyError", 100, 0, kFrame, frame(F::CannotShowContent)},
      {"WebKitPolicyError", 199, 0, kFrame, frame(F::EngineFailed)},
      {"WebKitPluginError", 204, 0, kFrame, frame(F::PlugInWillHandleLoad)},
      {"WebKitPluginError", 299, 0, kFrame, frame(F::EngineFailed)},
      {"g-io-error-quark", 19, 0, kLoading, loading(L::Cancelled)},
      {"g-io-error-quark", 24, 0, kLoading, loading(L::TimedOut)},
      {"g-io-error-quark", 28, 0, kLoading, loading(L::CannotFindHost)},
      {"g-io-error-quark", 39, 0, kLoading, loading(L::CannotConnectToHost)},
      {"g-io-error-quark", 37, 0, kLoading, loading(L::CannotConnectToHost)},
      {"g-io-error-quark", 40, 0, kLoading, loading(L::CannotConnectToHost)},
      {"g-io-error-quark", 38, 0, kLoading, loading(L::NotConnectedToInternet)},
      {"g-io-error-quark", 44, 0, kLoading, loading(L::NetworkConnectionLost)},
      {"g-io-error-quark", 45, 0, kLoading, loading(L::NetworkConnectionLost)},
      {"g-io-error-quark", 41, 0, kLoading, loading(L::UserAuthenticationRequired)},
      {"g-io-error-quark", 42, 0, kLoading, loading(L::UserAuthenticationRequired)},
      {"g-io-error-quark", 0, 0, kLoading, loading(L::Unknown)},
      {"g-resolver-error-quark", 0, 0, kLoading, loading(L::CannotFindHost)},
      {"g-resolver-error-quark", 1, 0, kLoading, loading(L::DNSLookupFailed)},
      {"g-resolver-error-quark", 2, 0, kLoading, loading(L::DNSLookupFailed)},
      {"soup-session-error-quark", 0, 0, kLoading, loading(L::CannotParseResponse)},
      {"soup-session-error-quark", 1, 0, kLoading, loading(L::CannotDecodeContentData)},
      {"soup-session-error-quark", 2, 0, kLoading, loading(L::TooManyRedirects)},
      {"soup-session-error-quark", 4, 0, kLoading, loading(L::RedirectToNonExistentLocation)},
      {"soup-session-error-quark", 5, 0, kLoading, loading(L::RedirectToNonExistentLocation)},
      {"soup-session-error-quark", 6, 0, kLoading, loading(L::Unknown)},
      // A bad certificate, by its problems: a date first, then the issuer, else untrusted.
      {"g-tls-error-quark", 2, 0x08 | 0x01, kLoading, loading(L::ServerCertificateHasBadDate)},
      {"g-tls-error-quark", 2, 0x04, kLoading, loading(L::ServerCertificateNotYetValid)},
      {"g-tls-error-quark", 2, 0x01 | 0x02, kLoading, loading(L::ServerCertificateHasUnknownRoot)},
      {"g-tls-error-quark", 2, 0x02, kLoading, loading(L::ServerCertificateUntrusted)},
      {"g-tls-error-quark", 2, 0x10, kLoading, loading(L::ServerCertificateUntrusted)},
      {"g-tls-error-quark", 5, 0, kLoading, loading(L::ClientCertificateRejected)},
      {"g-tls-error-quark", 4, 0, kLoading, loading(L::SecureConnectionFailed)},
      {"some-other-quark", 39, 0, kLoading, loading(L::Unknown)},
      // What the adapter refused itself.
      {"zub-web-refusal", 1, 0, kLoading, loading(L::DataLengthExceedsMaximum)},
      {"zub-web-refusal", 2, 0, kFrame, frame(F::AddressNotAllowed)},
      {"zub-web-refusal", 99, 0, kFrame, frame(F::EngineFailed)},
  };
  for (const Case& c : cases) {
    platform::Error error = webErrorForEngineError(c.domain, c.code, c.tlsFlags, "the reason");
    EXPECT_EQ(error.domain, c.expectedDomain) << c.domain << " " << c.code;
    EXPECT_EQ(error.code, c.expectedCode) << c.domain << " " << c.code;
    EXPECT_NE(error.description.find("the reason"), std::string::npos) << c.domain;
  }
  // A redirect chain the engine stopped comes with no domain; only its text tells.
  EXPECT_EQ(webErrorForEngineError("", 0, 0, "Load cannot follow more than 20 redirections").code,
            loading(L::TooManyRedirects));
  EXPECT_EQ(webErrorForEngineError("", 0, 0, "Something else").code, loading(L::Unknown));
}

TEST(WebLoadErrorTest, MapsEachHttpClientFailure) {
  using platform::HttpErrorCode;
  using C = WebUrlLoadingCode;
  const std::pair<HttpErrorCode, C> cases[] = {
      {HttpErrorCode::Cancelled, C::Cancelled},
      {HttpErrorCode::BadURL, C::BadURL},
      {HttpErrorCode::TimedOut, C::TimedOut},
      {HttpErrorCode::UnsupportedURL, C::UnsupportedURL},
      {HttpErrorCode::CannotFindHost, C::CannotFindHost},
      {HttpErrorCode::CannotConnectToHost, C::CannotConnectToHost},
      {HttpErrorCode::NetworkConnectionLost, C::NetworkConnectionLost},
      {HttpErrorCode::TooManyRedirects, C::TooManyRedirects},
      {HttpErrorCode::BadServerResponse, C::BadServerResponse},
      {HttpErrorCode::UserCancelledAuthentication, C::UserCancelledAuthentication},
      {HttpErrorCode::CannotDecodeContentData, C::CannotDecodeContentData},
      {HttpErrorCode::RequestBodyStreamExhausted, C::Unknown},
      {HttpErrorCode::InsecureConnectionRefused, C::InsecureConnectionRefused},
      {HttpErrorCode::SecureConnectionFailed, C::SecureConnectionFailed},
      {HttpErrorCode::ServerCertificateUntrusted, C::ServerCertificateUntrusted},
      {HttpErrorCode::Unknown, C::Unknown},
  };
  for (const auto& [http, loading] : cases) {
    platform::Error mapped = webErrorForHttpError(platform::httpError(http));
    EXPECT_EQ(mapped.domain, kWebUrlLoadingErrorDomain);
    EXPECT_EQ(mapped.code, static_cast<long>(loading)) << static_cast<long>(http);
  }
  EXPECT_EQ(webErrorForHttpError(platform::Error("elsewhere", -1009, "x")).code,
            static_cast<long>(C::Unknown));
}

// Only a request that says so may fetch plain http from a host that is not loopback.
TEST(WebLoadErrorTest, PlainHttpToOtherHostsOnlyWhenTheRequestAllowsIt) {
  platform::HttpRequest request;
  request.url = "http://example.org/";
  auto refused = platform::validateHttpRequest(request);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->code, static_cast<long>(platform::HttpErrorCode::InsecureConnectionRefused));
  request.allowsPlainHttpToAnyHost = true;
  EXPECT_FALSE(platform::validateHttpRequest(request).has_value());
}

}  // namespace
}  // namespace ui
