/*
 * Decides whether a request may be sent and which error to give if not. Method and header fields
 * are checked as plain text first, then libcurl splits the URL so that scheme and host are judged
 * on parsed parts. The first check that fails picks the error. Loopback is judged from the host's
 * text, with no name lookup.
 */
#include "platform/HttpRequest.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include <curl/curl.h>

#include "platform/HttpError.h"

namespace platform {
namespace {

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// RFC 9110 token characters.
bool isToken(const std::string& text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
  });
}

bool hasLineBreakOrNul(const std::string& text) {
  // The length of 3 keeps the NUL in the set; without it the string would end there and only CR
  // and LF be found.
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace

bool isLoopbackHost(const std::string& host) {
  std::string name = lowercase(host);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    // inet_pton takes no brackets, so [::1] becomes ::1.
    name = name.substr(1, name.size() - 2);
  }
  if (name == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
    return IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

std::optional<Error> validateHttpRequest(const HttpRequest& request) {
  if (!isToken(request.method)) {
    return httpError(HttpErrorCode::BadURL, "The method is not a valid token.");
  }
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name) || hasLineBreakOrNul(value)) {
      return httpError(HttpErrorCode::BadURL,
                       "A header name or value holds a line break or a character not allowed.");
    }
  }

  CURLU* url = curl_url();
  if (url == nullptr) return httpError(HttpErrorCode::Unknown, "Out of memory.");
  std::optional<Error> problem;
  char* scheme = nullptr;
  char* host = nullptr;
  if (request.url.empty() || hasLineBreakOrNul(request.url) ||
      curl_url_set(url, CURLUPART_URL, request.url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK ||
      curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
    problem = httpError(HttpErrorCode::BadURL, "The URL could not be parsed.");
  } else if (std::string schemeName = lowercase(scheme);
             schemeName != "http" && schemeName != "https") {
    problem = httpError(HttpErrorCode::UnsupportedURL);
  } else if (curl_url_get(url, CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    problem = httpError(HttpErrorCode::BadURL, "The URL has no host.");
  } else if (schemeName == "http" && !request.allowsPlainHttpToAnyHost && !isLoopbackHost(host)) {
    problem = httpError(HttpErrorCode::InsecureConnectionRefused);
  }
  // Either is still null if an earlier branch was taken, which curl_free accepts.
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(url);
  return problem;
}

}  // namespace platform
