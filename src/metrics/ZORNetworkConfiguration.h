#pragma once

#include <memory>
#include <string>
#include <vector>

// A network over which uploads may go.
enum ZORNetworkType : int {
  ZORNetworkTypeWifi = 0,
  ZORNetworkTypeWan = 2,
};

// Where and over which networks batches are uploaded. Both endpoints are HTTPS base URLs with
// port 443 and no trailing slash; the transport appends "/metricsBatch". The primary serves
// uploads with an access token or a request signer, the secondary those with the static
// credential. Immutable; any thread.
class ZORNetworkConfiguration {
 public:
  ZORNetworkConfiguration(std::shared_ptr<const std::vector<int>> allowedNetworkTypes,
                          std::string primaryUrlEndpoint, std::string secondaryUrlEndpoint)
      : allowedNetworkTypes_(std::move(allowedNetworkTypes)),
        primaryUrlEndpoint_(std::move(primaryUrlEndpoint)),
        secondaryUrlEndpoint_(std::move(secondaryUrlEndpoint)) {}

  // ZORNetworkType values; never null.
  const std::vector<int>& allowedNetworkTypes() const {
    static const std::vector<int> kNone;
    return allowedNetworkTypes_ ? *allowedNetworkTypes_ : kNone;
  }
  const std::shared_ptr<const std::vector<int>>& sharedAllowedNetworkTypes() const {
    return allowedNetworkTypes_;
  }
  const std::string& primaryUrlEndpoint() const { return primaryUrlEndpoint_; }
  const std::string& secondaryUrlEndpoint() const { return secondaryUrlEndpoint_; }

 private:
  std::shared_ptr<const std::vector<int>> allowedNetworkTypes_;
  std::string primaryUrlEndpoint_;
  std::string secondaryUrlEndpoint_;
};
