#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/Url.h"
#include "speech/KFCredential.h"
#include "speech/KFSpeechRequest.h"

// Builds a speech request's URL from its endpoint and signs a URL with an HMAC-SHA1 query
// signature. Query values already in a URL are kept byte for byte (they are what the service
// signs); only the values added here are percent-encoded. Failures are errors of the speech
// domain with code 1009. Nothing here logs: signed URLs, keys and signatures are secrets.
// Any thread.
class KFURLUtils {
 public:
  // The endpoint's scheme, host and port, then the request's service path, then a query of the
  // endpoint's own parameters plus "profile" (when set), "locale" and, with a credential,
  // "VKSAccessKeyId".
  static platform::Result<platform::Url> buildEndpointForRequest(
      const std::shared_ptr<const KFSpeechRequest>& request,
      const std::shared_ptr<const KFCredential>& credential);

  // `url` with its query parameters plus "Timestamp" (now, less the clock skew),
  // "SignatureVersion" "2" and "SignatureMethod" "HmacSHA1", sorted by name, and "Signature": the
  // Base64 HMAC-SHA1, under the credential's key, of "POST\n<host>[:<port>]\n<path>\n<query>".
  static platform::Result<platform::Url> hmacSHA1SignURL(
      const std::optional<platform::Url>& url,
      const std::shared_ptr<const KFCredential>& credential);

  // The "key=value" parts whose key and value (split at the first "=") are both non-empty, in
  // order.
  static std::vector<std::string> filterQueryParams(const std::vector<std::string>& parts);
  // "scheme://host" or "scheme://host:port".
  static std::string schemeHostAndPortString(const platform::Url& url);
  // The URL without its query and fragment.
  static std::string schemeHostPortAndPathString(const platform::Url& url);
};
