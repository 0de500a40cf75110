/*
 * Builds request URLs and signs them, both by way of a sorted map of query parameters. The
 * existing query is split, filtered and stored as written, new values are added already encoded,
 * and the map is joined back into text. buildEndpointForRequest makes the URL to which
 * hmacSHA1SignURL can then add the signature parameters. Values must be encoded before they enter
 * the map, because joining does no escaping.
 */
#include "speech/KFURLUtils.h"

#include <map>

#include "platform/Base64.h"
#include "platform/Clock.h"
#include "platform/Hmac.h"
#include "speech/KFError.h"
#include "speech/TarnixSDKUtil.h"

namespace {

using Parameters = std::map<std::string, std::string>;

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    // For the last part, end is npos and substr takes the rest. "a&&b" gives "a", "" and "b", and
    // an empty text gives one empty part.
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The URL's own query parameters, as written; a later equal name replaces an earlier one.
Parameters queryParameters(const platform::Url& url) {
  Parameters parameters;
  if (!url.hasQuery()) return parameters;
  for (const std::string& part : KFURLUtils::filterQueryParams(split(url.query(), '&'))) {
    size_t equals = part.find('=');
    // The filter has already dropped parts without "=", so equals is a real position here. "a=b=c"
    // is stored as key "a" with value "b=c".
    parameters[part.substr(0, equals)] = part.substr(equals + 1);
  }
  return parameters;
}

std::string joined(const Parameters& parameters) {
  std::string query;
  for (const auto& [key, value] : parameters) {
    if (!query.empty()) query += '&';
    query += key;
    query += '=';
    query += value;
  }
  return query;
}

std::string hostText(const platform::Url& url) {
  const std::string& host = url.host();
  // A colon in the host marks an IPv6 literal, which needs brackets to keep it apart from the
  // port: "::1" becomes "[::1]".
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

std::vector<std::string> KFURLUtils::filterQueryParams(const std::vector<std::string>& parts) {
  std::vector<std::string> kept;
  for (const std::string& part : parts) {
    size_t equals = part.find('=');
    // Drops "a", "=1" and "a=", and keeps "a=1".
    if (equals == std::string::npos || equals == 0 || equals + 1 == part.size()) continue;
    kept.push_back(part);
  }
  return kept;
}

std::string KFURLUtils::schemeHostAndPortString(const platform::Url& url) {
  std::string text = url.scheme() + "://" + hostText(url);
  if (url.port()) text += ":" + std::to_string(*url.port());
  return text;
}

std::string KFURLUtils::schemeHostPortAndPathString(const platform::Url& url) {
  std::string text = url.absoluteString();
  // Without "?" or "#", find_first_of returns npos and the whole text is kept.
  return text.substr(0, text.find_first_of("?#"));
}

platform::Result<platform::Url> KFURLUtils::buildEndpointForRequest(
    const std::shared_ptr<const KFSpeechRequest>& request,
    const std::shared_ptr<const KFCredential>& credential) {
  const platform::Error missingEndpoint =
      KFError::missingParameter("Missing endpoint for sending request");
  if (!request || request->asrEndpoint().empty()) return missingEndpoint;
  platform::Result<platform::Url> endpoint = platform::Url::parse(request->asrEndpoint());
  if (!endpoint || !endpoint->isAbsolute() || endpoint->host().empty()) return missingEndpoint;

  Parameters parameters = queryParameters(*endpoint);
  if (!request->profile().empty()) {
    // Assignment replaces a parameter of the same name from the endpoint's own query, so the
    // request's value wins.
    parameters["profile"] = TarnixSDKUtil::urlEncode(request->profile());
  }
  if (!request->locale().empty()) {
    parameters["locale"] = TarnixSDKUtil::urlEncode(request->locale());
  }
  if (credential) {
    std::string accessId = TarnixSDKUtil::stringWithURLEncoding(credential->accessId());
    // A credential whose access id encodes to nothing is an error; without a credential the
    // parameter is simply absent.
    if (accessId.empty()) {
      return KFError::missingParameter("Missing VKSAccessKeyId from query parameters");
    }
    parameters["VKSAccessKeyId"] = accessId;
  }
  // Only the scheme, host and port of the endpoint are used; its own path is replaced by the
  // request's uriPath.
  std::string text = schemeHostAndPortString(*endpoint) + request->uriPath();
  std::string query = joined(parameters);
  if (!query.empty()) text += "?" + query;
  platform::Result<platform::Url> url = platform::Url::parse(text);
  if (!url) return missingEndpoint;
  return url;
}

platform::Result<platform::Url> KFURLUtils::hmacSHA1SignURL(
    const std::optional<platform::Url>& url,
    const std::shared_ptr<const KFCredential>& credential) {
  std::string timestamp = TarnixSDKUtil::stringWithURLEncoding(
      TarnixSDKUtil::stringWithISO8601Format(platform::nowMillis()));
  // Each later check overwrites the earlier error, so when several inputs are missing the
  // timestamp is reported before the credential, and the credential before the URL.
  std::optional<platform::Error> error;
  if (!url) error = KFError::missingParameter("Missing URL to be signed");
  if (!credential)
    error = KFError::missingParameter("Missing credentials for signing this request");
  if (timestamp.empty()) {
    error = KFError::missingParameter("Missing current timestamp formatted in ISO8601");
  }
  if (error) return *error;

  Parameters parameters = queryParameters(*url);
  parameters["Timestamp"] = timestamp;
  parameters["SignatureVersion"] = "2";
  parameters["SignatureMethod"] = "HmacSHA1";
  // Upper-case letters sort before lower-case ones, so a typical order is SignatureMethod,
  // SignatureVersion, Timestamp, VKSAccessKeyId, locale, profile.
  const std::string canonical = joined(parameters);  // std::map: sorted by byte value

  std::string port = url->port() ? ":" + std::to_string(*url->port()) : std::string();
  // The host and port are written as in the URL, with brackets for IPv6 and the port only when the
  // URL has one; any change to this text changes the signature.
  const std::string toSign =
      "POST\n" + hostText(*url) + port + "\n" + url->path() + "\n" + canonical;
  // Base64 can contain "+", "/" and "=", so the signature is encoded before it joins the query.
  const std::string signature = TarnixSDKUtil::stringWithURLEncoding(
      platform::Base64::encode(platform::Hmac::sha1(credential->accessKey(), toSign)));
  if (signature.empty()) return KFError::missingParameter("Missing Hmac signature query parameter");

  // The same canonical string that was signed is sent, and Signature is appended after it because
  // it cannot be part of the text it signs.
  platform::Result<platform::Url> signedUrl = platform::Url::parse(
      schemeHostPortAndPathString(*url) + "?" + canonical + "&Signature=" + signature);
  if (!signedUrl) return KFError::missingParameter("Missing URL to be signed");
  return signedUrl;
}
