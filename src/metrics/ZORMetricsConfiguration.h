#pragma once

#include <map>
#include <memory>
#include <vector>

#include "metrics/ZORNetworkConfiguration.h"
#include "metrics/ZORPipelineConfiguration.h"

// The priority of a recorded event and the key of its pipeline.
enum ZORMetricPriority : int {
  ZORMetricPriorityNormal = 0,  // pipeline "METRICS_NORMAL"
  ZORMetricPriorityHigh = 1,    // pipeline "METRICS_HIGH"
};

// The whole configuration of the metrics library: the network configuration and one pipeline
// configuration per priority (a priority without an entry has no pipeline). Immutable; any thread.
class ZORMetricsConfiguration {
 public:
  using PipelineConfigurationMap = std::map<int, std::shared_ptr<const ZORPipelineConfiguration>>;

  ZORMetricsConfiguration(std::shared_ptr<const ZORNetworkConfiguration> networkConfiguration,
                          PipelineConfigurationMap pipelineConfigurationMap)
      : networkConfiguration_(std::move(networkConfiguration)),
        pipelineConfigurationMap_(std::move(pipelineConfigurationMap)) {}

  // The library defaults: networks Wi-Fi and WAN, the two default endpoints, and the pipelines
  // "METRICS_NORMAL" (priority 0, delayed) and "METRICS_HIGH" (priority 1, urgent).
  static std::shared_ptr<const ZORMetricsConfiguration> initWithDefaults();
  // The library's default network configuration (see defaultUrlEndpoints()).
  static std::shared_ptr<const ZORNetworkConfiguration> defaultNetworkConfiguration();
  // The two default pipelines, by priority.
  static PipelineConfigurationMap defaultPipelineConfigurationMap();
  // The process-wide default list of allowed networks: Wi-Fi (0) and WAN (2), in that order.
  static const std::shared_ptr<const std::vector<int>>& defaultAllowedNetworkTypes();
  // Primary and secondary default endpoints: both the setting ZUB_METRICS_URL when it is set,
  // otherwise placeholders under the reserved name "invalid", to which the transport never
  // sends (uploads then fail as network errors and batches stay queued).
  static std::pair<std::string, std::string> defaultUrlEndpoints();

  const std::shared_ptr<const ZORNetworkConfiguration>& networkConfiguration() const {
    return networkConfiguration_;
  }
  const PipelineConfigurationMap& pipelineConfigurationMap() const {
    return pipelineConfigurationMap_;
  }

 private:
  std::shared_ptr<const ZORNetworkConfiguration> networkConfiguration_;
  PipelineConfigurationMap pipelineConfigurationMap_;
};
