#include "ui/web/PrivateNetworkRule.h"

#include <chrono>
#include <utility>

#include <glib.h>

namespace ui {
namespace {

// The cap on hosts remembered: a page that names ever new hosts costs a lookup each, not memory.
constexpr size_t kRememberedHosts = 512;

// The URL's scheme, lowercased; empty for a URL without one.
std::string schemeOf(const std::string& url) {
  const gchar* scheme = g_uri_peek_scheme(url.c_str());  // interned: never freed
  return scheme ? scheme : "";
}

bool travelsTheNetwork(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss";
}

}  // namespace

PrivateNetworkRule::PrivateNetworkRule(Resolver resolve, Clock clock)
    : resolve_(std::move(resolve)), clock_(std::move(clock)) {
  if (!clock_) {
    clock_ = [] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
}

std::optional<PrivateNetworkRule::Target> PrivateNetworkRule::networkTarget(
    const std::string& url) {
  std::string scheme = schemeOf(url);
  if (!travelsTheNetwork(scheme)) return std::nullopt;
  GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return Target{scheme, ""};
  const gchar* host = g_uri_get_host(parsed);
  Target target{scheme, host ? host : ""};
  g_uri_unref(parsed);
  return target;
}

HostLookup PrivateNetworkRule::addressesOf(const std::string& host) {
  double now = clock_();
  auto found = remembered_.find(host);
  if (found != remembered_.end() && now - found->second.since < kRememberSeconds) {
    return found->second.lookup;
  }
  HostLookup lookup = resolve_ ? resolve_(host) : HostLookup{};
  // No answer is no answer about the host: it is asked again next time.
  if (lookup.outcome == HostLookup::Outcome::Unanswered) return lookup;
  if (found == remembered_.end() && remembered_.size() >= kRememberedHosts) remembered_.clear();
  remembered_[host] = Remembered{lookup, now};
  return lookup;
}

AddressSpace PrivateNetworkRule::pageSpace(const std::string& pageUrl) {
  std::optional<Target> page = networkTarget(pageUrl);
  if (!page || page->host.empty()) return AddressSpace::Public;
  if (auto literal = NetworkAddressSpace::ofLiteral(page->host)) return *literal;
  if (auto reserved = NetworkAddressSpace::ofReservedName(page->host)) return *reserved;
  HostLookup lookup = addressesOf(page->host);
  return NetworkAddressSpace::mostPublic(lookup.addresses).value_or(AddressSpace::Public);
}

bool PrivateNetworkRule::allows(AddressSpace page, const std::string& requestUrl) {
  // A page of this machine may reach everything: no lookup needed.
  if (page == AddressSpace::Loopback) return true;
  std::string scheme = schemeOf(requestUrl);
  if (scheme.empty()) return false;
  if (!travelsTheNetwork(scheme)) return true;
  std::optional<Target> target = networkTarget(requestUrl);
  if (!target || target->host.empty()) return false;
  std::optional<AddressSpace> space = NetworkAddressSpace::ofLiteral(target->host);
  if (!space) space = NetworkAddressSpace::ofReservedName(target->host);
  if (!space) {
    HostLookup lookup = addressesOf(target->host);
    if (lookup.outcome == HostLookup::Outcome::Unanswered) return false;
    space = NetworkAddressSpace::mostPrivate(lookup.addresses);
    // A name that leads nowhere now may lead anywhere when the connection asks again.
    if (!space) return false;
  }
  return NetworkAddressSpace::mayReach(page, *space);
}

}  // namespace ui
