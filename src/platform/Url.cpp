/*
 * Splits URI references into raw components, puts them back together as text and resolves one
 * against another. parse cuts the text in a fixed order (scheme, fragment, query, authority, path)
 * and checks each piece against the characters allowed there, while flags such as hasQuery_ record
 * that a delimiter was written even when nothing follows it. That is what lets absoluteString give
 * back the parsed text unchanged. Decoding is left to the accessors that promise it; resolve works
 * on the raw pieces and removes dot segments from the path.
 */
#include "platform/Url.h"

#include <arpa/inet.h>

#include "platform/PercentEncoding.h"

namespace platform {
namespace {

// Plain ASCII ranges, so the answer does not depend on the locale and bytes of 0x80 and above
// match nothing.
bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

Error invalid(const std::string& why) { return Error(Url::kErrorDomain, Url::kInvalid, why); }

// Checks that `text` holds only unreserved characters, sub-delimiters, well-formed escapes and
// the characters of `extra`; with `strayPercent`, a "%" that starts no escape passes too.
bool validComponent(std::string_view text, std::string_view extra, bool strayPercent = false) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must exist: "%4" at the end is no escape, since i + 2 is past the last index.
      // A stray "%" that is let through stands alone, and the characters after it are checked on
      // their own.
      bool escape = i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]);
      if (escape) {
        i += 2;
      } else if (!strayPercent) {
        return false;
      }
      continue;
    }
    if (isUnreserved(c) || isSubDelim(c) || extra.find(c) != std::string_view::npos) continue;
    return false;
  }
  return true;
}

bool validScheme(std::string_view text) {
  if (text.empty() || !isAlpha(text[0])) return false;
  for (char c : text) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool validIpLiteral(std::string_view text) {
  if (text.empty()) return false;
  if (text[0] == 'v' || text[0] == 'V') {
    // IPvFuture: "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
    size_t i = 1;
    while (i < text.size() && isHex(text[i])) ++i;
    // "v1.a" passes; "v.a" has no version digit and "v1." has nothing after the dot.
    if (i == 1 || i >= text.size() || text[i] != '.' || i + 1 == text.size()) return false;
    for (++i; i < text.size(); ++i) {
      if (!isUnreserved(text[i]) && !isSubDelim(text[i]) && text[i] != ':') return false;
    }
    return true;
  }
  // 45 characters is the longest IPv6 text, one with a dotted IPv4 tail.
  if (text.size() > 45) return false;
  std::string literal(text);
  unsigned char address[16];
  return inet_pton(AF_INET6, literal.c_str(), address) == 1;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.substr(0, 3) == "../") {
      input.remove_prefix(3);
    } else if (input.substr(0, 2) == "./") {
      input.remove_prefix(2);
    } else if (input.substr(0, 3) == "/./") {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.substr(0, 4) == "/../" || input == "/..") {
      if (input == "/..") {
        input = "/";
      } else {
        // Three characters, not four: the "/" left over begins the next segment.
        input.remove_prefix(3);
      }
      size_t slash = output.rfind('/');
      // With nothing left to drop this does nothing, so ".." cannot climb above the root: "/../a"
      // gives "/a".
      output.erase(slash == std::string::npos ? 0 : slash);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // Starting at 1 skips the leading "/", so each turn moves at least one character and the
      // loop ends.
      size_t next = input.find('/', input[0] == '/' ? 1 : 0);
      if (next == std::string_view::npos) next = input.size();
      output.append(input.substr(0, next));
      input.remove_prefix(next);
    }
  }
  return output;
}

std::optional<std::string> decoded(std::string_view text) {
  Result<std::string> result = PercentEncoding::unescape(text);
  if (!result) return std::nullopt;
  return std::move(result).value();
}

}  // namespace

Result<Url> Url::parse(std::string_view text) { return parse(text, false); }

Result<Url> Url::parseWithLenientQuery(std::string_view text) { return parse(text, true); }

Result<Url> Url::parse(std::string_view text, bool lenientQuery) {
  if (text.empty()) return invalid("empty URL");
  Url url;
  std::string_view rest = text;

  // A ":" ends a scheme only when it comes before any "/", "?" or "#": "a/b:c" is a path, while
  // "1a:b" fails because a scheme starts with a letter.
  size_t colon = rest.find_first_of(":/?#");
  if (colon != std::string_view::npos && rest[colon] == ':') {
    if (!validScheme(rest.substr(0, colon))) return invalid("invalid scheme");
    url.scheme_ = std::string(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }

  // The fragment is cut off first because it may contain "?": "a#b?c" has the fragment "b?c" and
  // no query.
  size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.hasFragment_ = true;
    url.fragment_ = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
    if (!validComponent(url.fragment_, ":@/?")) return invalid("invalid character in fragment");
  }
  size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.hasQuery_ = true;
    url.query_ = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
    if (!validComponent(url.query_, ":@/?", lenientQuery)) {
      return invalid("invalid character in query");
    }
  }

  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    url.hasAuthority_ = true;

    // Taking the last "@" leaves any earlier one in the user info, where the check refuses it, so
    // "a@b@host" is an error.
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      url.hasUserInfo_ = true;
      url.userInfo_ = std::string(authority.substr(0, at));
      authority.remove_prefix(at + 1);
      if (!validComponent(url.userInfo_, ":")) return invalid("invalid character in user info");
    }
    std::string_view portText;
    bool portSeparator = false;
    if (!authority.empty() && authority[0] == '[') {
      size_t close = authority.find(']');
      if (close == std::string_view::npos) return invalid("unterminated IPv6 literal");
      std::string_view literal = authority.substr(1, close - 1);
      if (!validIpLiteral(literal)) return invalid("invalid IP literal");
      url.host_ = std::string(literal);
      url.ipLiteral_ = true;
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return invalid("unexpected text after IP literal");
        portSeparator = true;
        portText = after.substr(1);
      }
    } else {
      // The first ":" decides, so an IPv6 address without brackets fails: "::1" gives an empty
      // host and the port text ":1", which is not a number.
      size_t portColon = authority.find(':');
      std::string_view host = authority.substr(0, portColon);
      if (portColon != std::string_view::npos) {
        portSeparator = true;
        portText = authority.substr(portColon + 1);
      }
      if (!validComponent(host, "")) return invalid("invalid character in host");
      url.host_ = std::string(host);
    }
    if (portSeparator) {
      url.hasPortSeparator_ = true;
      url.portText_ = std::string(portText);
      if (!portText.empty()) {
        // Five digits at most keep the sum below 100000, well within int, before the range check.
        if (portText.size() > 5) return invalid("port out of range");
        int port = 0;
        for (char c : portText) {
          if (!isDigit(c)) return invalid("invalid port");
          port = port * 10 + (c - '0');
        }
        if (port > 65535) return invalid("port out of range");
        url.port_ = port;
      }
    }
  } else if (url.scheme_.empty()) {
    // A relative path may not have a ":" in its first segment (it would read as a scheme).
    size_t firstSlash = rest.find('/');
    if (rest.substr(0, firstSlash).find(':') != std::string_view::npos) {
      return invalid("invalid scheme");
    }
  }
  if (!validComponent(rest, ":@/")) return invalid("invalid character in path");
  url.path_ = std::string(rest);
  return url;
}

std::optional<std::string> Url::user() const {
  if (!hasUserInfo_) return std::nullopt;
  // Split before decoding, so an escaped "%3A" in the user name is not taken for the separator.
  // "a:b:c" gives the user "a" and the password "b:c".
  std::string_view raw = std::string_view(userInfo_).substr(0, userInfo_.find(':'));
  return decoded(raw).value_or(std::string(raw));
}

std::optional<std::string> Url::password() const {
  size_t colon = userInfo_.find(':');
  // "a:" has an empty password, "a" has none.
  if (!hasUserInfo_ || colon == std::string::npos) return std::nullopt;
  std::string_view raw = std::string_view(userInfo_).substr(colon + 1);
  return decoded(raw).value_or(std::string(raw));
}

std::vector<std::string> Url::pathComponents() const {
  std::vector<std::string> components;
  std::string_view path = path_;
  if (!path.empty() && path[0] == '/') components.emplace_back("/");
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    // Decoded only after the split, so "a%2Fb" stays one component, "a/b".
    if (!segment.empty()) components.push_back(decoded(segment).value_or(std::string(segment)));
    start = end + 1;
  }
  return components;
}

std::string Url::lastPathComponent() const {
  std::vector<std::string> components = pathComponents();
  return components.empty() ? std::string() : components.back();
}

// Goes by the flags, not by emptiness, so "//@h:" keeps its "@" and ":". The brackets that parse
// took off an IP literal are put back here.
std::string Url::authorityText() const {
  std::string text;
  if (hasUserInfo_) text += userInfo_ + "@";
  text += ipLiteral_ ? "[" + host_ + "]" : host_;
  if (hasPortSeparator_) text += ":" + portText_;
  return text;
}

std::string Url::resourceSpecifier() const {
  std::string text;
  if (hasAuthority_) text += "//" + authorityText();
  // A path that starts with "//" but has no authority is written as "/." + path so that it cannot
  // read as an authority (RFC 3986 section 5.3).
  if (!hasAuthority_ && path_.substr(0, 2) == "//") text += "/.";
  text += path_;
  if (hasQuery_) text += "?" + query_;
  if (hasFragment_) text += "#" + fragment_;
  return text;
}

std::string Url::absoluteString() const {
  return scheme_.empty() ? resourceSpecifier() : scheme_ + ":" + resourceSpecifier();
}

Url Url::appendingPathComponent(std::string_view component) const {
  Url url = *this;
  // An empty path gets the "/" too; without it the component would run into the host.
  if (url.path_.empty() || url.path_.back() != '/') url.path_ += '/';
  url.path_ += PercentEncoding::escape(component);
  return url;
}

Result<Url> Url::resolve(std::string_view reference) const {
  if (!isAbsolute()) {
    return Error(kErrorDomain, kNotAbsolute, "cannot resolve against a relative URL");
  }
  // The empty reference is valid here: it means this URL without its fragment.
  Result<Url> parsed = reference.empty() ? Result<Url>(Url()) : parse(reference);
  if (!parsed) return parsed.error();
  const Url& r = parsed.value();
  Url target;
  if (r.isAbsolute()) {
    target = r;
    target.path_ = removeDotSegments(r.path_);
  } else {
    if (r.hasAuthority_) {
      target = r;
      target.path_ = removeDotSegments(r.path_);
    } else {
      target = *this;  // authority of the base
      if (r.path_.empty()) {
        target.path_ = path_;
        if (r.hasQuery_) {
          target.hasQuery_ = true;
          target.query_ = r.query_;
        }
      } else {
        if (r.path_[0] == '/') {
          target.path_ = removeDotSegments(r.path_);
        } else {
          std::string merged;
          if (hasAuthority_ && path_.empty()) {
            merged = "/" + r.path_;
          } else {
            // The base's last segment is replaced: "/a/b" with "../c" merges to "/a/../c", which
            // becomes "/c".
            size_t slash = path_.rfind('/');
            merged =
                (slash == std::string::npos ? std::string() : path_.substr(0, slash + 1)) + r.path_;
          }
          target.path_ = removeDotSegments(merged);
        }
        // A path in the reference drops the base's query, even when the reference has none.
        target.hasQuery_ = r.hasQuery_;
        target.query_ = r.query_;
      }
    }
    target.scheme_ = scheme_;
  }
  // The base's fragment is not inherited, even when the reference has none.
  target.hasFragment_ = r.hasFragment_;
  target.fragment_ = r.fragment_;
  return target;
}

}  // namespace platform
