#pragma once

namespace ui {

// Plain values of the map: places on the globe in degrees and places on the flat Mercator plane
// in map units. Value types; any thread.

// A place on the globe: latitude north positive, longitude east positive, in degrees.
struct Coordinate {
  double latitude = 0;
  double longitude = 0;
  friend bool operator==(const Coordinate&, const Coordinate&) = default;
};

// The extent of a region in degrees, top to bottom and left to right.
struct CoordinateSpan {
  double latitudeDelta = 0;
  double longitudeDelta = 0;
  friend bool operator==(const CoordinateSpan&, const CoordinateSpan&) = default;
};

// A region of the globe: its centre and its span.
struct CoordinateRegion {
  Coordinate center;
  CoordinateSpan span;
  friend bool operator==(const CoordinateRegion&, const CoordinateRegion&) = default;
};

// A point of the Mercator plane in map units: x grows eastwards from longitude -180, y grows
// southwards from the northern edge of the projected world (see MapProjection).
struct MapPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const MapPoint&, const MapPoint&) = default;
};

struct MapSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const MapSize&, const MapSize&) = default;
};

struct MapRect {
  MapPoint origin;
  MapSize size;
  friend bool operator==(const MapRect&, const MapRect&) = default;

  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  bool isEmpty() const { return !(size.width > 0) || !(size.height > 0); }
};

}  // namespace ui
