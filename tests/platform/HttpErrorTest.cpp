/*
 * Checks the parts of the HTTP layer that need no server: how libcurl results become error codes,
 * which requests are refused before sending, and how the header list treats repeated names. The
 * first two are driven by tables whose rows pair an input with the expected code.
 * validateHttpRequest returns an empty optional for a request that may be sent and an Error
 * otherwise.
 */
#include "platform/HttpError.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "platform/HttpHeaders.h"
#include "platform/HttpRequest.h"

namespace platform {
namespace {

TEST(HttpErrorTest, CurlResultsMapToStableCodes) {
  struct Case {
    CURLcode curl;
    HttpErrorCode code;
  };
  // Several results share one code: an empty reply, a partial file and failed receives or sends
  // all count as a lost connection. Callers therefore cannot get the curl result back from the
  // code. Running out of memory has no code of its own and becomes Unknown.
  const Case cases[] = {
      {CURLE_COULDNT_CONNECT, HttpErrorCode::CannotConnectToHost},
      {CURLE_COULDNT_RESOLVE_HOST, HttpErrorCode::CannotFindHost},
      {CURLE_OPERATION_TIMEDOUT, HttpErrorCode::TimedOut},
      {CURLE_PEER_FAILED_VERIFICATION, HttpErrorCode::ServerCertificateUntrusted},
      {CURLE_SSL_CONNECT_ERROR, HttpErrorCode::SecureConnectionFailed},
      {CURLE_SSL_CACERT_BADFILE, HttpErrorCode::SecureConnectionFailed},
      {CURLE_ABORTED_BY_CALLBACK, HttpErrorCode::Cancelled},
      {CURLE_GOT_NOTHING, HttpErrorCode::NetworkConnectionLost},
      {CURLE_PARTIAL_FILE, HttpErrorCode::NetworkConnectionLost},
      {CURLE_RECV_ERROR, HttpErrorCode::NetworkConnectionLost},
      {CURLE_SEND_ERROR, HttpErrorCode::NetworkConnectionLost},
      {CURLE_READ_ERROR, HttpErrorCode::RequestBodyStreamExhausted},
      {CURLE_TOO_MANY_REDIRECTS, HttpErrorCode::TooManyRedirects},
      {CURLE_UNSUPPORTED_PROTOCOL, HttpErrorCode::UnsupportedURL},
      {CURLE_URL_MALFORMAT, HttpErrorCode::BadURL},
      {CURLE_WEIRD_SERVER_REPLY, HttpErrorCode::BadServerResponse},
      {CURLE_BAD_CONTENT_ENCODING, HttpErrorCode::CannotDecodeContentData},
      {CURLE_OUT_OF_MEMORY, HttpErrorCode::Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(httpErrorCodeForCurl(c.curl), c.code) << curl_easy_strerror(c.curl);
  }
  // The codes are stable numbers that callers compare with.
  EXPECT_EQ(static_cast<long>(HttpErrorCode::UserCancelledAuthentication), -1012);
  Error error = httpError(HttpErrorCode::TimedOut, "after 10 s");
  EXPECT_EQ(error.domain, kHttpErrorDomain);
  EXPECT_EQ(error.code, -1001);
  // Searches for the detail instead of comparing the whole text, so the wording around it may
  // change.
  EXPECT_NE(error.description.find("after 10 s"), std::string::npos);
}

TEST(HttpErrorTest, OnlyHttpsOrLoopbackHttpWithCleanHeadersMayBeSent) {
  struct Case {
    std::string method;
    std::string url;
    HttpHeaders headers;
    // Empty means that the request may be sent.
    std::optional<HttpErrorCode> refusal;
  };
  const std::vector<Case> cases = {
      {"GET", "https://service.example/app-service/", {}, std::nullopt},
      {"POST", "http://127.0.0.1:8080/x", {{"Host", "service.example"}}, std::nullopt},
      {"GET", "http://127.5.6.7/", {}, std::nullopt},
      {"GET", "http://localhost:99/", {}, std::nullopt},
      {"GET", "http://[::1]:99/", {}, std::nullopt},
      {"GET", "http://service.example/", {}, HttpErrorCode::InsecureConnectionRefused},
      {"GET", "http://127.0.0.1.evil.example/", {}, HttpErrorCode::InsecureConnectionRefused},
      {"GET", "http://[::2]/", {}, HttpErrorCode::InsecureConnectionRefused},
      {"GET", "file:///etc/passwd", {}, HttpErrorCode::UnsupportedURL},
      {"GET", "", {}, HttpErrorCode::BadURL},
      {"GET", "https://a.example/\r\nX: y", {}, HttpErrorCode::BadURL},
      {"GET", "https://a.example/", {{"X-A", "1\r\nX-B: 2"}}, HttpErrorCode::BadURL},
      {"GET", "https://a.example/", {{"X-A", "line\nbreak"}}, HttpErrorCode::BadURL},
      {"GET", "https://a.example/", {{"Bad Name", "1"}}, HttpErrorCode::BadURL},
      {"GET", "https://a.example/", {{"", "1"}}, HttpErrorCode::BadURL},
      {"GE T", "https://a.example/", {}, HttpErrorCode::BadURL},
  };
  for (const Case& c : cases) {
    HttpRequest request;
    request.method = c.method;
    request.url = c.url;
    request.headers = c.headers;
    std::optional<Error> problem = validateHttpRequest(request);
    if (!c.refusal) {
      // The message reads `problem`, which holds a value whenever it is printed, because gtest
      // evaluates the streamed text just on failure.
      EXPECT_FALSE(problem.has_value()) << c.url << ": " << problem->toString();
    } else {
      // Has to be an ASSERT, as the next line dereferences the optional.
      ASSERT_TRUE(problem.has_value()) << c.url;
      EXPECT_EQ(problem->code, static_cast<long>(*c.refusal)) << c.url;
    }
  }
}

TEST(HttpHeadersTest, SetReplacesWithoutRegardToCaseAndKeepsThePlace) {
  // The same name is given twice in different case. After set() one field is left, in the first
  // one's place and with its spelling: Content-Type "d", then X-Tnx-Target "b".
  HttpHeaders headers{{"Content-Type", "a"}, {"X-Tnx-Target", "b"}, {"content-type", "c"}};
  headers.set("CONTENT-TYPE", "d");
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers.fields()[0], (HttpHeaders::Field{"Content-Type", "d"}));
  EXPECT_EQ(headers.fields()[1].first, "X-Tnx-Target");
  // Unlike set(), add() keeps the existing field, so the name now has two values and value()
  // returns the first, "b".
  headers.add("X-Tnx-Target", "e");
  EXPECT_EQ(headers.value("x-tnx-target"), "b");
  headers.remove("x-TNX-target");
  // Holds only if remove() took out both fields of that name, again without regard to case.
  EXPECT_FALSE(headers.contains("X-Tnx-Target"));
}

}  // namespace
}  // namespace platform
