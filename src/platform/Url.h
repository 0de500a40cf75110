#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"

namespace platform {

// A parsed URI reference (RFC 3986): absolute ("https://user@host:8443/a/b?q=1#top", "obid:x",
// "tel:123") or relative ("../c?d"). Parsing accepts only characters that may stand in a URL and
// well-formed percent escapes; anything else is an error, never a guess. Components are kept as
// written (escaped), except where a method says it decodes. An immutable value; any thread.
//
//   Result<Url> url = Url::parse("https://example.com:8443/app-service/?a=1");
//   url->scheme() == "https"; url->host() == "example.com"; url->port() == 8443;
//   url->pathComponents() == {"/", "app-service"};  url->query() == "a=1";
//   Result<Url> next = url->resolve("../other");   // an HTTP redirect's Location
class Url {
 public:
  static constexpr const char* kErrorDomain = "platform.url";
  enum Code : long { kInvalid = 1, kNotAbsolute = 2 };

  // kInvalid, with the reason, for text that is not a URI reference (empty text included).
  static Result<Url> parse(std::string_view text);
  // As parse, except that a "%" in the query that starts no well-formed escape is kept as
  // written: for URLs whose query is read a part at a time (QueryString), where only the part that
  // holds it is left out. Every other rule stands.
  static Result<Url> parseWithLenientQuery(std::string_view text);

  // The empty relative reference (what a failed Result holds); use parse() to make URLs.
  Url() = default;

  // The scheme as written ("https"), empty for a relative reference.
  const std::string& scheme() const { return scheme_; }
  bool isAbsolute() const { return !scheme_.empty(); }

  // True when the reference has an authority ("//..."), possibly with an empty host ("file:///").
  bool hasAuthority() const { return hasAuthority_; }
  // The host without the brackets of an IPv6 literal ("::1"), as written; empty when none.
  const std::string& host() const { return host_; }
  // The port, when one is written (an empty port after ":" counts as none).
  std::optional<int> port() const { return port_; }
  // User and password of the authority, percent-decoded (the raw text when it does not decode).
  std::optional<std::string> user() const;
  std::optional<std::string> password() const;

  // The path as written ("/a%20b/c"); empty when there is none.
  const std::string& path() const { return path_; }
  // The path's parts, percent-decoded: "/" first for an absolute path, then every non-empty
  // segment ("/a/b/" -> {"/", "a", "b"}); a segment that does not decode is kept as written.
  std::vector<std::string> pathComponents() const;
  // The last of pathComponents(), or "" when there are none.
  std::string lastPathComponent() const;

  // The query without "?" / the fragment without "#", as written; empty when there is none.
  const std::string& query() const { return query_; }
  bool hasQuery() const { return hasQuery_; }
  const std::string& fragment() const { return fragment_; }
  bool hasFragment() const { return hasFragment_; }

  // Everything after "scheme:" ("//host/path?q#f" for http, the identifier for "obid:...").
  std::string resourceSpecifier() const;
  // The whole reference as text; for a parsed URL the text it was parsed from.
  std::string absoluteString() const;

  // This URL with `component` percent-escaped and added to the path after a "/" (one "/" only
  // when the path already ends with one); query and fragment are kept.
  Url appendingPathComponent(std::string_view component) const;

  // Resolves `reference` (absolute or relative, e.g. a redirect's Location) against this URL
  // (RFC 3986 section 5.2), removing "." and ".." segments. kNotAbsolute when this URL has no
  // scheme; the reference's own parse error when it is not a URI reference.
  Result<Url> resolve(std::string_view reference) const;

 private:
  std::string scheme_;
  bool hasAuthority_ = false;
  std::string userInfo_;
  bool hasUserInfo_ = false;
  std::string host_;
  bool ipLiteral_ = false;
  std::string portText_;
  bool hasPortSeparator_ = false;
  std::optional<int> port_;
  std::string path_;
  std::string query_;
  bool hasQuery_ = false;
  std::string fragment_;
  bool hasFragment_ = false;

  static Result<Url> parse(std::string_view text, bool lenientQuery);
  std::string authorityText() const;
};

}  // namespace platform
