#pragma once

#include <optional>

#include "ui/MapTypes.h"

namespace ui {

// Conversions between the globe and the Mercator plane. The projected world is a square of
// kWorldSize map units: x runs from 0 at longitude -180 to kWorldSize at +180, y from 0 at the
// northern limit (kMaxLatitude) to kWorldSize at the southern one. One map unit is one point at
// zoom level 20. Latitudes beyond the limit are projected as if at the limit. Any thread.
//
//   MapPoint p = MapProjection::mapPointForCoordinate({52.52, 13.405});
//   MapRect r = MapProjection::mapRectForRegion(region);
class MapProjection {
 public:
  static constexpr double kWorldSize = 536870912;  // 2^29
  // The latitude at which the square Mercator world ends (atan(sinh(pi)) in degrees).
  static constexpr double kMaxLatitude = 85.051128779806589;
  // The smallest span a region keeps, in degrees (a few metres on the ground).
  static constexpr double kMinSpan = 0.0001;

  static MapPoint mapPointForCoordinate(Coordinate coordinate);
  static Coordinate coordinateForMapPoint(MapPoint point);

  // The map rect covering `region` (its latitudes cut at the Mercator limit).
  static MapRect mapRectForRegion(const CoordinateRegion& region);
  // The region of the globe that `rect` shows.
  static CoordinateRegion regionForMapRect(const MapRect& rect);

  // Whether both values are finite, |latitude| <= 90 and |longitude| <= 180.
  static bool isValidCoordinate(Coordinate coordinate);
  // `region` made safe to show: nothing when its centre is not a valid coordinate or a span is
  // not finite; otherwise its spans taken as magnitudes and clamped to kMinSpan..180 (latitude)
  // and kMinSpan..360 (longitude).
  static std::optional<CoordinateRegion> validatedRegion(const CoordinateRegion& region);

  // A longitude in -180..180 for any finite longitude.
  static double wrappedLongitude(double longitude);
};

}  // namespace ui
