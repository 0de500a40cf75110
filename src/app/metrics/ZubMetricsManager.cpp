#include "app/metrics/ZubMetricsManager.h"

#include <mutex>

namespace {

std::mutex& instanceMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<ZubMetricsManager>& instance() {
  static std::shared_ptr<ZubMetricsManager> manager;
  return manager;
}

}  // namespace

std::shared_ptr<ZubMetricsManager> ZubMetricsManager::sharedInstance() {
  std::lock_guard<std::mutex> lock(instanceMutex());
  return instance();
}

void ZubMetricsManager::setSharedInstance(std::shared_ptr<ZubMetricsManager> manager) {
  std::lock_guard<std::mutex> lock(instanceMutex());
  instance() = std::move(manager);
}
