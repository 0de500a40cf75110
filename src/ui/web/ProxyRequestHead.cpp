/*
 * Turns the head a client sends to a proxy into a destination and a head for the server, and
 * rewrites the server's response head, all on text without touching a socket. Both directions
 * share the line splitter and the filter for connection headers. Request parsing checks the
 * request line, takes the destination from a CONNECT authority or an absolute URL, then filters
 * the headers. The split lines are views into the caller's string, so that must stay unchanged
 * while they are in use.
 */
#include "ui/web/ProxyRequestHead.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>
#include <vector>

namespace ui {
namespace {

std::string lowercased(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The lines of a head (without their CRLF), up to its empty line; nothing when it has none.
std::optional<std::vector<std::string_view>> linesOf(std::string_view head) {
  std::vector<std::string_view> lines;
  while (true) {
    size_t end = head.find("\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    // A CRLF at position 0 is the empty line: "A\r\nB\r\n\r\n" gives A and B, and what follows is
    // ignored.
    if (end == 0) return lines;
    lines.push_back(head.substr(0, end));
    head.remove_prefix(end + 2);
  }
}

// Five characters at most keep the number within an int, and the check of `end` rejects "80x".
// `port` may have been written even when the result is false.
bool readPort(std::string_view text, int& port) {
  if (text.empty() || text.size() > 5) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  return error == std::errc() && end == text.data() + text.size() && port > 0 && port <= 65535;
}

// "host:port" of CONNECT, IPv6 in brackets.
bool readAuthority(std::string_view authority, std::string& host, int& port) {
  // The last colon is the separator, so "[::1]:443" splits into "[::1]" and "443".
  size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos || !readPort(authority.substr(colon + 1), port)) return false;
  std::string_view name = authority.substr(0, colon);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  } else if (name.find(':') != std::string_view::npos) {
    // Without brackets an IPv6 address can't be told from its port, so "::1:443" is refused.
    return false;
  }
  if (name.empty()) return false;
  host = std::string(name);
  return true;
}

// The headers that speak of the connection to the proxy, or of the connection itself.
bool hopByHop(const std::string& name) {
  // The comparison is exact, so callers pass the name already lowercased.
  return name == "connection" || name == "proxy-connection" || name == "keep-alive" ||
         name == "proxy-authorization";
}

}  // namespace

std::optional<ProxyRequestHead> ProxyRequestHead::parse(const std::string& head) {
  std::optional<std::vector<std::string_view>> lines = linesOf(head);
  if (!lines || lines->empty()) return std::nullopt;
  std::string_view request = (*lines)[0];
  size_t first = request.find(' ');
  size_t last = request.rfind(' ');
  // One space alone can't bound a method, a target and a version.
  if (first == std::string_view::npos || last == first) return std::nullopt;
  std::string_view method = request.substr(0, first);
  std::string_view target = request.substr(first + 1, last - first - 1);
  std::string_view version = request.substr(last + 1);
  if (method.empty() || target.empty() || version.substr(0, 5) != "HTTP/") return std::nullopt;
  for (char c : method) {
    if (!std::isupper(static_cast<unsigned char>(c))) return std::nullopt;
  }
  ProxyRequestHead parsed;
  std::string path;
  if (method == "CONNECT") {
    parsed.tunnel = true;
    if (!readAuthority(target, parsed.host, parsed.port)) return std::nullopt;
  } else {
    std::string url(target);
    // G_URI_FLAGS_ENCODED leaves percent escapes in the path and query as the client wrote them,
    // so they are sent on undecoded.
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (uri == nullptr) return std::nullopt;
    const gchar* scheme = g_uri_get_scheme(uri);
    const gchar* host = g_uri_get_host(uri);
    // The engine names a WebSocket's handshake by its ws: address.
    bool http = scheme != nullptr &&
                (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "ws") == 0);
    // A URL that fails this test leaves `host` empty and is refused after the unref, so `uri` is
    // released on either path.
    if (http && host != nullptr && *host != '\0' && g_uri_get_userinfo(uri) == nullptr) {
      parsed.host = host;
      // GLib reports -1 when the URL names no port.
      parsed.port = g_uri_get_port(uri) < 0 ? 80 : g_uri_get_port(uri);
      const gchar* query = g_uri_get_query(uri);
      path = g_uri_get_path(uri);
      if (path.empty()) path = "/";
      if (query != nullptr) path += std::string("?") + query;
    }
    g_uri_unref(uri);
    if (parsed.host.empty() || parsed.port <= 0 || parsed.port > 65535) return std::nullopt;
  }
  std::string headers;
  for (size_t i = 1; i < lines->size(); ++i) {
    std::string_view line = (*lines)[i];
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string name = lowercased(trimmed(line.substr(0, colon)));
    std::string_view value = trimmed(line.substr(colon + 1));
    if (name == "origin") parsed.origin = std::string(value);
    if (name == "upgrade") parsed.upgrade = true;
    // Upgrade is not in the filter and passes through; the client's Connection line is dropped
    // because one is written at the end.
    if (hopByHop(name)) continue;
    headers.append(line).append("\r\n");
  }
  // The headers of a tunnel have been checked by now too, so a malformed one refuses the CONNECT,
  // and `origin` is filled in.
  if (parsed.tunnel) return parsed;
  parsed.forwardedHead =
      std::string(method) + " " + path + " " + std::string(version) + "\r\n" + headers +
      (parsed.upgrade ? "Connection: Upgrade\r\n" : "Connection: close\r\n") + "\r\n";
  return parsed;
}

std::string ProxyRequestHead::closingResponseHead(const std::string& head) {
  std::optional<std::vector<std::string_view>> lines = linesOf(head);
  if (!lines || lines->empty()) return head;
  std::string_view status = (*lines)[0];
  // After an eight-character version such as "HTTP/1.1" and a space, the status code starts at
  // offset 9; the size test keeps substr within the line.
  if (status.size() >= 12 && status.substr(9, 3) == "101") return head;
  std::string rewritten(status);
  rewritten += "\r\n";
  for (size_t i = 1; i < lines->size(); ++i) {
    std::string_view line = (*lines)[i];
    size_t colon = line.find(':');
    // Unlike in a request, a line without a colon is kept here instead of refusing the head.
    if (colon != std::string_view::npos && hopByHop(lowercased(trimmed(line.substr(0, colon))))) {
      continue;
    }
    rewritten.append(line).append("\r\n");
  }
  // Text after the empty line is not carried over, so a caller holding part of the body must send
  // it separately.
  return rewritten + "Connection: close\r\n\r\n";
}

}  // namespace ui
