/*
 * Supplies a fixed location in place of a positioning device. The value is read from the
 * environment or passed in at construction and does not change; starting updates copies it to
 * last_, which is what location() returns. The mutex guards last_ and the updating flag.
 */
#include "app/ZubLocationManager.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace {

// A malformed setting gives the same result as an unset one.
std::optional<ZubLocationManager::Location> fromSetting() {
  const char* setting = std::getenv("ZUB_LOCATION");
  if (setting == nullptr) return std::nullopt;
  return ZubLocationManager::parse(setting);
}

std::optional<double> number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // from_chars reads a decimal point whatever the process locale; it takes no leading '+'.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // The whole text must be used, so "52.5x" fails, and the finite check refuses "inf" and "nan",
  // which from_chars accepts.
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

ZubLocationManager::ZubLocationManager() : fixed_(fromSetting()) {}

ZubLocationManager::ZubLocationManager(std::optional<Location> fixed) : fixed_(fixed) {}

std::optional<ZubLocationManager::Location> ZubLocationManager::parse(std::string_view text) {
  // Splits at the first comma; a second one stays in the longitude text and makes number() fail.
  size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::optional<double> latitude = number(text.substr(0, comma));
  std::optional<double> longitude = number(text.substr(comma + 1));
  if (!latitude || !longitude) return std::nullopt;
  if (std::fabs(*latitude) > 90 || std::fabs(*longitude) > 180) return std::nullopt;
  // Altitude 0, and an accuracy equal to desiredAccuracy().
  return Location{*latitude, *longitude, 0, 10};
}

void ZubLocationManager::startUpdatingLocation() {
  std::lock_guard lock(mutex_);
  updating_ = true;
  if (fixed_) last_ = fixed_;
}

void ZubLocationManager::stopUpdatingLocation() {
  std::lock_guard lock(mutex_);
  // last_ is left alone, so location() still answers after a stop.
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
