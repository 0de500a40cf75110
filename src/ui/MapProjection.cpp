/*
 * Converts both ways between degrees and Mercator map units, and brings regions and longitudes
 * into range. Regions and rects are converted through their corner points. Those corners'
 * longitudes stay unwrapped, so that an area crossing the 180 degree line keeps a positive width;
 * only a finished region's centre is wrapped.
 */
#include "ui/MapProjection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180;
// Map units per radian of longitude.
constexpr double kRadius = MapProjection::kWorldSize / (2 * std::numbers::pi);

// The clamp keeps the sine away from 1 and -1, where the quotient below would divide by zero or
// the log would be of zero. The equator gives log(1) = 0, hence half the world size; at
// kMaxLatitude the halved log is pi, which takes y to 0.
double projectedY(double latitude) {
  double lat = std::clamp(latitude, -MapProjection::kMaxLatitude, MapProjection::kMaxLatitude);
  double s = std::sin(lat * kRadiansPerDegree);
  return MapProjection::kWorldSize / 2 - kRadius * 0.5 * std::log((1 + s) / (1 - s));
}

}  // namespace

MapPoint MapProjection::mapPointForCoordinate(Coordinate coordinate) {
  double x = (coordinate.longitude + 180) / 360 * kWorldSize;
  return {x, projectedY(coordinate.latitude)};
}

Coordinate MapProjection::coordinateForMapPoint(MapPoint point) {
  double longitude = point.x / kWorldSize * 360 - 180;
  // Only y is clamped: a point past the world's side edge gives a longitude beyond 180.
  double y = std::clamp(point.y, 0.0, kWorldSize);
  double latitude =
      (std::numbers::pi / 2 - 2 * std::atan(std::exp((y - kWorldSize / 2) / kRadius))) /
      kRadiansPerDegree;
  return {latitude, longitude};
}

MapRect MapProjection::mapRectForRegion(const CoordinateRegion& region) {
  double north = region.center.latitude + region.span.latitudeDelta / 2;
  double south = region.center.latitude - region.span.latitudeDelta / 2;
  double west = region.center.longitude - region.span.longitudeDelta / 2;
  double east = region.center.longitude + region.span.longitudeDelta / 2;
  // A centre at 175 with a span of 20 runs from 165 to 185; as 185 is not wrapped to -175, the
  // width stays 20/360 of the world.
  MapPoint topLeft = mapPointForCoordinate({north, west});
  MapPoint bottomRight = mapPointForCoordinate({south, east});
  return {topLeft, {bottomRight.x - topLeft.x, bottomRight.y - topLeft.y}};
}

CoordinateRegion MapProjection::regionForMapRect(const MapRect& rect) {
  Coordinate topLeft = coordinateForMapPoint(rect.origin);
  Coordinate bottomRight = coordinateForMapPoint({rect.maxX(), rect.maxY()});
  // The middle on the plane is generally not the mean of the two latitudes, because Mercator
  // stretches towards the poles.
  Coordinate center = coordinateForMapPoint({rect.midX(), rect.midY()});
  center.longitude = wrappedLongitude(center.longitude);
  return {center,
          {topLeft.latitude - bottomRight.latitude, bottomRight.longitude - topLeft.longitude}};
}

bool MapProjection::isValidCoordinate(Coordinate coordinate) {
  return std::isfinite(coordinate.latitude) && std::isfinite(coordinate.longitude) &&
         std::fabs(coordinate.latitude) <= 90 && std::fabs(coordinate.longitude) <= 180;
}

std::optional<CoordinateRegion> MapProjection::validatedRegion(const CoordinateRegion& region) {
  if (!isValidCoordinate(region.center)) return std::nullopt;
  if (!std::isfinite(region.span.latitudeDelta) || !std::isfinite(region.span.longitudeDelta)) {
    return std::nullopt;
  }
  CoordinateRegion out = region;
  out.span.latitudeDelta = std::clamp(std::fabs(region.span.latitudeDelta), kMinSpan, 180.0);
  out.span.longitudeDelta = std::clamp(std::fabs(region.span.longitudeDelta), kMinSpan, 360.0);
  return out;
}

double MapProjection::wrappedLongitude(double longitude) {
  if (!std::isfinite(longitude)) return longitude;
  if (longitude >= -180 && longitude <= 180) return longitude;
  // fmod keeps the sign of its first operand, hence the correction: -190 gives -10, then 350, and
  // ends as 170.
  double wrapped = std::fmod(longitude + 180, 360);
  if (wrapped < 0) wrapped += 360;
  return wrapped - 180;
}

}  // namespace ui
