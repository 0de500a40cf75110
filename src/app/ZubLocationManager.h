#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The device location as the application sees it. This machine has no positioning hardware: the
// location is the setting ZUB_LOCATION ("latitude,longitude" in degrees), or none when it is
// unset or not a valid pair. Like a location service, it reports a location only while updates
// are on, and keeps the last one after they stop. Any thread.
//
//   auto& manager = *ZubAppDelegate::sharedLocationManager();
//   manager.startUpdatingLocation();
//   if (auto where = manager.location()) use(where->latitude, where->longitude);
class ZubLocationManager {
 public:
  struct Location {
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;            // metres
    double horizontalAccuracy = 0;  // metres
  };

  // Desired accuracy ten metres, distance filter 100 m, the location from ZUB_LOCATION.
  ZubLocationManager();
  // A manager reporting `fixed` (tests).
  explicit ZubLocationManager(std::optional<Location> fixed);

  // "52.52,13.405" -> that location; nothing for anything that is not two finite numbers within
  // the ranges of latitude (-90..90) and longitude (-180..180).
  static std::optional<Location> parse(std::string_view text);

  double desiredAccuracy() const { return 10; }
  double distanceFilter() const { return 100; }

  // Asks for when-in-use permission; there is nothing to ask on this platform.
  void requestWhenInUseAuthorization() {}
  void startUpdatingLocation();
  void stopUpdatingLocation();
  bool isUpdating() const;

  // The last location reported, nothing before updates first started.
  std::optional<Location> location() const;

 private:
  const std::optional<Location> fixed_;
  mutable std::mutex mutex_;
  bool updating_ = false;
  std::optional<Location> last_;
};
