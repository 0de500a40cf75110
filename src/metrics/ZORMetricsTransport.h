#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "metrics/ZORDeviceUtil.h"
#include "metrics/ZORMetricTransportResult.h"
#include "metrics/ZORNetworkConfiguration.h"
#include "platform/HttpClient.h"
#include "platform/ServerTrust.h"

// The library's one upload transport: tests the network, builds the POST of one encoded batch
// to "<endpoint>/metricsBatch" with the codec headers and a credential, sends it synchronously
// and maps the outcome to a ZORMetricTransportResult by the reply's status alone: the reply's
// body, whatever its length, is never read. With an access token or a request signer
// the primary endpoint is used; otherwise the device utility's static credential goes to the
// secondary endpoint, and without one nothing is sent. An endpoint under the reserved top-level
// name "invalid" (the defaults while no metrics service is configured) fails as a network error
// without a name lookup or a connection. Tokens and credentials are never logged.
//
//   auto transport = std::make_shared<ZORMetricsTransport>(networkConfiguration, deviceUtil);
//   ZORMetricTransportResult result = transport->transmitMetricBatchData(bytes);
//
// Any thread; one exchange at a time for the whole transport (its lock is held for the whole
// request, up to the 10-second time-out). Never call it on the main loop.
class ZORMetricsTransport {
 public:
  static constexpr const char* kPath = "/metricsBatch";
  static constexpr double kTimeoutSeconds = 10;

  // Statuses as the platform's reachability reports them: Wi-Fi link 1 when on a Wi-Fi
  // network; internet 0 none, 1 through Wi-Fi, 2 through the WAN.
  using StatusSource = std::function<int()>;

  // Over the shared HTTP client and the platform's reachability.
  ZORMetricsTransport(std::shared_ptr<const ZORNetworkConfiguration> networkConfiguration,
                      std::shared_ptr<ZORDeviceUtil> deviceUtil);
  // Over a given client and status sources (tests); empty ones take the defaults.
  ZORMetricsTransport(std::shared_ptr<const ZORNetworkConfiguration> networkConfiguration,
                      std::shared_ptr<ZORDeviceUtil> deviceUtil,
                      std::shared_ptr<platform::HttpClient> httpClient, StatusSource wifiStatus,
                      StatusSource wanStatus);

  // Blocks until the exchange ends.
  ZORMetricTransportResult transmitMetricBatchData(const std::string& data);
  bool isWifiUsable();
  bool isWanUsable();

  // True when the URL's host is "invalid" or a name under it (any case, with or without the
  // final dot): such a name never resolves, so nothing is sent to it.
  static bool isUnreachableEndpoint(const std::string& url);

  // Checks each TLS server that passed verification; a refused server ends the upload as an
  // authentication error. None by default.
  void setTrustHook(std::function<bool(const platform::ServerTrust&)> hook);

  const ZORNetworkConfiguration& networkConfiguration() const { return *networkConfiguration_; }
  const std::shared_ptr<ZORDeviceUtil>& deviceUtil() const { return deviceUtil_; }

 private:
  bool allows(int networkType) const;

  const std::shared_ptr<const ZORNetworkConfiguration> networkConfiguration_;
  const std::shared_ptr<ZORDeviceUtil> deviceUtil_;
  const std::shared_ptr<platform::HttpClient> httpClient_;
  const StatusSource wifiStatus_;
  const StatusSource wanStatus_;
  std::recursive_mutex lock_;
  std::function<bool(const platform::ServerTrust&)> trustHook_;
};
