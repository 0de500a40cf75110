#include "app/ZubLocationManager.h"

#include <cmath>
#include <cstdlib>


namespace {

std::optional<ZubLocationManager::Location> fromSetting() {
  const char* setting = std::getenv("ZUB_LOCATION");
  if (setting == nullptr) return std::nullopt;
  return ZubLocationManager::parse(setting);
}

std::optional<double> number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  std::string copy(text);
  char* end = nullptr;
  double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

ZubLocationManager::ZubLocationManager() : fixed_(fromSetting()) {}

ZubLocationManager::ZubLocationManager(std::optional<Location> fixed) : fixed_(fixed) {}

std::optional<ZubLocationManager::Location> ZubLocationManager::parse(std::string_view text) {
  size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::optional<double> latitude = number(text.substr(0, comma));
  std::optional<double> longitude = number(text.substr(comma + 1));
  if (!latitude || !longitude) return std::nullopt;
  if (std::fabs(*latitude) > 90 || std::fabs(*longitude) > 180) return std::nullopt;
  return Location{*latitude, *longitude, 0, 10};
}

void ZubLocationManager::startUpdatingLocation() {
  std::lock_guard lock(mutex_);
  updating_ = true;
  if (fixed_) last_ = fixed_;
}

void ZubLocationManager::stopUpdatingLocation() {
  std::lock_guard lock(mutex_);
  updating_ = false;
}

bool ZubLocationManager::isUpdating() const {
  std::lock_guard lock(mutex_);
  return updating_;
}

std::optional<ZubLocationManager::Location> ZubLocationManager::location() const {
  std::lock_guard lock(mutex_);
  return last_;
}
