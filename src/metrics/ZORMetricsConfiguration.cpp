/*
 * Builds the library's default configuration from its parts: initWithDefaults() joins a network
 * configuration, whose endpoints come from an environment variable or two constants, with one
 * pipeline configuration per priority. The environment is read again each time, so defaults built
 * at different moments can differ, while the list of allowed networks is made once and shared.
 */
#include "metrics/ZORMetricsConfiguration.h"

#include <cstdlib>

namespace {

constexpr const char* kPrimaryEndpoint = "https://device-metrics.zub.invalid:443";
constexpr const char* kSecondaryEndpoint = "https://device-metrics-2.zub.invalid:443";

std::string withoutTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

const std::shared_ptr<const std::vector<int>>&
ZORMetricsConfiguration::defaultAllowedNetworkTypes() {
  // A function-local static is initialised once even when several threads make the first call
  // together.
  static const std::shared_ptr<const std::vector<int>> kShared =
      std::make_shared<const std::vector<int>>(
          std::vector<int>{ZORNetworkTypeWifi, ZORNetworkTypeWan});
  return kShared;
}

std::pair<std::string, std::string> ZORMetricsConfiguration::defaultUrlEndpoints() {
  const char* setting = std::getenv("ZUB_METRICS_URL");
  // A variable that is set but empty counts as unset.
  if (setting != nullptr && *setting != '\0') {
    std::string url = withoutTrailingSlashes(setting);
    // One setting replaces both endpoints, so the built-in secondary is not used beside it.
    return {url, url};
  }
  return {kPrimaryEndpoint, kSecondaryEndpoint};
}

std::shared_ptr<const ZORNetworkConfiguration>
ZORMetricsConfiguration::defaultNetworkConfiguration() {
  auto [primary, secondary] = defaultUrlEndpoints();
  return std::make_shared<const ZORNetworkConfiguration>(defaultAllowedNetworkTypes(),
                                                         std::move(primary), std::move(secondary));
}

ZORMetricsConfiguration::PipelineConfigurationMap
ZORMetricsConfiguration::defaultPipelineConfigurationMap() {
  PipelineConfigurationMap map;
  // The numbers are matched by position alone, and swapping two would still compile; check any
  // change against the constructor's parameter order.
  map[ZORMetricPriorityNormal] = std::make_shared<const ZORPipelineConfiguration>(
      ZORBatchQueueTypePersistent, "METRICS_NORMAL", ZORBatchTransmitterTypeDelayed, 300000, 180000,
      65536, 65536, 5242880, 2048, 604800000, 86400000, 600000);
  map[ZORMetricPriorityHigh] = std::make_shared<const ZORPipelineConfiguration>(
      ZORBatchQueueTypePersistent, "METRICS_HIGH", ZORBatchTransmitterTypeUrgent, 1000, 500, 65536,
      65536, 1048576, 2048, 604800000, 86400000, 300000);
  return map;
}

std::shared_ptr<const ZORMetricsConfiguration> ZORMetricsConfiguration::initWithDefaults() {
  return std::make_shared<const ZORMetricsConfiguration>(defaultNetworkConfiguration(),
                                                         defaultPipelineConfigurationMap());
}
