#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/web/NetworkAddressSpace.h"

namespace ui {

// Decides whether a web page may send a request, by where the page and the request lead once
// their hosts are resolved: a page may reach only addresses at least as public as its own (a
// public page neither the local networks nor this machine, a page of the local network not this
// machine; NetworkAddressSpace). The answers of the resolver are kept for a while, so that a page
// with many requests to one host costs one lookup. One thread at a time.
//
//   ui::PrivateNetworkRule rule(&ui::NetworkAddressSpace::resolve);
//   rule.allows("https://example.org/", "http://127.0.0.1:631/")  // false
class PrivateNetworkRule {
 public:
  // What a host name resolves to. It may block.
  using Resolver = std::function<HostLookup(const std::string& host)>;
  // Seconds on a monotonic clock.
  using Clock = std::function<double()>;

  static constexpr double kRememberSeconds = 60;

  // `clock` empty: the steady clock.
  explicit PrivateNetworkRule(Resolver resolve, Clock clock = {});

  // The space of the page at `pageUrl`: by the most public address of its host (an address
  // literal, a name of this machine, or a name resolved). A page of no network address (about:,
  // data:, file:, a host that does not resolve or that the resolver gave no answer for) counts
  // as public, the space that may reach least.
  AddressSpace pageSpace(const std::string& pageUrl);
  // Whether a page in `page` may send a request for `requestUrl`. Only requests that travel
  // over the network are judged (http, https, ws, wss), by the most private address of their
  // host; the rest are allowed (data:, blob:, about:, and file:, which the engine keeps from web
  // pages itself). A host that does not resolve, one the resolver gave no answer for, and a
  // network address that cannot be read are refused: what the name leads to when the connection
  // is made is not known.
  bool allows(AddressSpace page, const std::string& requestUrl);
  bool allows(const std::string& pageUrl, const std::string& requestUrl) {
    return allows(pageSpace(pageUrl), requestUrl);
  }

  // The lowercased scheme and the host (IPv6 without brackets) of a network URL (http, https,
  // ws, wss), or nothing for another URL or one that cannot be read.
  struct Target {
    std::string scheme;
    std::string host;
  };
  static std::optional<Target> networkTarget(const std::string& url);

 private:
  // The host's addresses, from the resolver or remembered.
  HostLookup addressesOf(const std::string& host);

  struct Remembered {
    HostLookup lookup;
    double since = 0;
  };

  Resolver resolve_;
  Clock clock_;
  std::map<std::string, Remembered> remembered_;
};

}  // namespace ui
