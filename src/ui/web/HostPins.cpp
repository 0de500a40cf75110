#include "ui/web/HostPins.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace ui {

HostPins::HostPins(PrivateNetworkRule::Resolver resolve, size_t mostNames)
    : resolve_(std::move(resolve)), mostNames_(std::max<size_t>(mostNames, 1)) {}

std::string HostPins::key(const std::string& host) {
  std::string name = host;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

std::optional<HostLookup> HostPins::pinned(const std::string& host) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = pins_.find(key(host));
  if (found == pins_.end()) return std::nullopt;
  return found->second;
}

HostLookup HostPins::lookup(const std::string& host) {
  std::string name = key(host);
  if (std::optional<HostLookup> known = pinned(name)) return *known;
  // Resolved without the lock: a slow name holds up no other.
  HostLookup answer = resolve_ ? resolve_(name) : HostLookup{};
  if (answer.outcome == HostLookup::Outcome::Unanswered) return answer;
  std::lock_guard<std::mutex> lock(mutex_);
  // Two first questions at once: the answer pinned first is the one every asker gets.
  auto [pin, added] = pins_.emplace(name, std::move(answer));
  if (added) {
    order_.push_back(name);
    if (order_.size() > mostNames_) {
      pins_.erase(order_.front());
      order_.pop_front();
    }
  }
  return pin->second;
}

}  // namespace ui
