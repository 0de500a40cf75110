#include "ui/MapBaseLayer.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/GlobalQueue.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "ui/Image.h"
#include "ui/MapProjection.h"

namespace ui {

namespace {

// The map's palette: water, land, and the greens land takes where the picture shows vegetation.
constexpr float kSea[3] = {0.667f, 0.827f, 0.875f};
constexpr float kDeepSea[3] = {0.600f, 0.776f, 0.851f};
constexpr float kLand[3] = {0.949f, 0.937f, 0.914f};
constexpr float kGreen[3] = {0.804f, 0.898f, 0.706f};
// Ice sheets and sea ice: a pale blue-grey, so that the poles do not read as cream land.
constexpr float kIce[3] = {0.867f, 0.914f, 0.925f};

float clamp01(float value) { return std::clamp(value, 0.0f, 1.0f); }

}  // namespace

uint32_t MapBaseLayer::mapColour(uint32_t photo) {
  const float r = static_cast<float>((photo >> 16) & 0xff) / 255.0f;
  const float g = static_cast<float>((photo >> 8) & 0xff) / 255.0f;
  const float b = static_cast<float>(photo & 0xff) / 255.0f;
  const float luminance = 0.3f * r + 0.59f * g + 0.11f * b;
  // How much the pixel is water (blue above red and green, and dark: ice and snow are bright and
  // a little blue too) or vegetation (green above both).
  const float water =
      clamp01((b - 0.9f * std::max(r, g) - 0.015f) / 0.1f) * clamp01((0.6f - luminance) / 0.2f);
  const float green = clamp01((g - std::max(r, b)) / 0.16f) * 0.6f;
  // Bright, nearly grey pixels are ice (deserts are bright too, but coloured).
  const float chroma = std::max({r, g, b}) - std::min({r, g, b});
  const float ice = clamp01((luminance - 0.7f) / 0.15f) * clamp01((0.12f - chroma) / 0.08f);
  // Darker ground shades the land a little; deeper (darker) water is a little bluer.
  const float shade = 0.955f + 0.09f * luminance;
  const float depth = clamp01(1 - luminance * 4);
  uint32_t out = 0xff000000;
  for (int channel = 0; channel < 3; ++channel) {
    float land = (kLand[channel] + (kGreen[channel] - kLand[channel]) * green) * shade;
    land += (kIce[channel] - land) * ice;
    float sea = kSea[channel] + (kDeepSea[channel] - kSea[channel]) * depth;
    float value = clamp01(land + (sea - land) * water);
    out |= static_cast<uint32_t>(value * 255 + 0.5f) << (16 - 8 * channel);
  }
  return out;
}

namespace {

// The equirectangular picture `source` redrawn row by row on the Mercator plane in the map's
// palette: each row of the result takes the row of the source at the latitude that row stands
// for, each pixel recoloured by MapBaseLayer::mapColour.
cairo_surface_t* mercatorWorld(cairo_surface_t* source) {
  const int sw = cairo_image_surface_get_width(source);
  const int sh = cairo_image_surface_get_height(source);
  if (sw <= 0 || sh <= 0) return nullptr;
  const int n = MapBaseLayer::kWorldPixels;
  cairo_surface_t* world = cairo_image_surface_create(CAIRO_FORMAT_RGB24, n, n);
  if (cairo_surface_status(world) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(world);
    return nullptr;
  }
  cairo_surface_flush(source);
  // The source is recoloured in place: it is thrown away afterwards.
  unsigned char* in = cairo_image_surface_get_data(source);
  const int inStride = cairo_image_surface_get_stride(source);
  unsigned char* out = cairo_image_surface_get_data(world);
  const int outStride = cairo_image_surface_get_stride(world);
  // Each source row is recoloured once, when the first result row needs it (rows repeat towards
  // the poles).
  std::vector<bool> done(static_cast<size_t>(sh), false);
  for (int row = 0; row < n; ++row) {
    double y = (row + 0.5) / n * MapProjection::kWorldSize;
    double latitude = MapProjection::coordinateForMapPoint({0, y}).latitude;
    int sourceRow = std::clamp(static_cast<int>((90 - latitude) / 180 * sh), 0, sh - 1);
    auto* colours = reinterpret_cast<uint32_t*>(in + sourceRow * inStride);
    if (!done[static_cast<size_t>(sourceRow)]) {
      for (int x = 0; x < sw; ++x) colours[x] = MapBaseLayer::mapColour(colours[x]);
      done[static_cast<size_t>(sourceRow)] = true;
    }
    auto* to = reinterpret_cast<uint32_t*>(out + row * outStride);
    if (sw == n) {
      std::memcpy(to, colours, sizeof(uint32_t) * n);
    } else {
      for (int x = 0; x < n; ++x) to[x] = colours[static_cast<int64_t>(x) * sw / n];
    }
  }
  cairo_surface_mark_dirty(world);
  return world;
}

}  // namespace

MapBaseLayer::~MapBaseLayer() {
  if (world_) cairo_surface_destroy(world_);
}

std::shared_ptr<MapBaseLayer> MapBaseLayer::load(const std::filesystem::path& path) {
  cairo_surface_t* world = nullptr;
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) {
    auto picture = Image::fromFile(path, 1);
    if (picture) {
      world = mercatorWorld((*picture)->surface());
    } else {
      ZUB_LOG_INFO("map: no world picture (%s)", picture.error().description.c_str());
    }
  } else {
    ZUB_LOG_INFO("map: no world picture at %s; drawing the sea only", path.c_str());
  }
  return std::shared_ptr<MapBaseLayer>(new MapBaseLayer(world));
}

namespace {

// The layer of the default picture, shared by every map; loaded once, by the first to need it.
struct SharedWorld {
  std::mutex mutex;
  std::condition_variable loaded;
  std::shared_ptr<MapBaseLayer> layer;
  bool loading = false;
  bool loadQueued = false;
  std::vector<std::function<void()>> waiting;
};

SharedWorld& sharedWorld() {
  static SharedWorld* world = new SharedWorld();  // lives as long as the process
  return *world;
}

}  // namespace

std::shared_ptr<MapBaseLayer> MapBaseLayer::shared() {
  SharedWorld& world = sharedWorld();
  std::unique_lock lock(world.mutex);
  if (world.layer) return world.layer;
  if (world.loading) {
    world.loaded.wait(lock, [&world] { return world.layer != nullptr; });
    return world.layer;
  }
  world.loading = true;
  lock.unlock();
  auto layer = load(kDefaultPath);
  lock.lock();
  world.layer = std::move(layer);
  world.loading = false;
  std::vector<std::function<void()>> waiting = std::move(world.waiting);
  world.waiting.clear();
  lock.unlock();
  world.loaded.notify_all();
  if (!waiting.empty()) {
    platform::RunLoop::main().post([waiting = std::move(waiting)] {
      for (const auto& callback : waiting) callback();
    });
  }
  return sharedWorld().layer;
}

std::shared_ptr<MapBaseLayer> MapBaseLayer::sharedWhenLoaded(std::function<void()> loaded) {
  SharedWorld& world = sharedWorld();
  std::lock_guard lock(world.mutex);
  if (world.layer) return world.layer;
  if (loaded) world.waiting.push_back(std::move(loaded));
  if (!world.loading && !world.loadQueued) {
    world.loadQueued = true;
    platform::GlobalQueue::shared()->async([] { shared(); });
  }
  return nullptr;
}

void MapBaseLayer::draw(cairo_t* cr, const MapRect& visible, Size size, bool graticule) const {
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, size.width, size.height);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, kSea[0], kSea[1], kSea[2]);
  cairo_paint(cr);
  if (world_ && !visible.isEmpty() && size.width > 0) {
    const double pointsPerUnit = size.width / visible.size.width;
    const double pixelsPerUnit = kWorldPixels / MapProjection::kWorldSize;
    const double worldPoints = MapProjection::kWorldSize * pointsPerUnit;
    // The copies of the world that reach into the view.
    const long first = static_cast<long>(std::floor(visible.minX() / MapProjection::kWorldSize));
    const long last = static_cast<long>(std::floor(visible.maxX() / MapProjection::kWorldSize));
    for (long copy = first; copy <= last && copy - first < 4; ++copy) {
      cairo_save(cr);
      double left = (copy * MapProjection::kWorldSize - visible.minX()) * pointsPerUnit;
      double top = -visible.minY() * pointsPerUnit;
      cairo_rectangle(cr, std::max(left, 0.0), std::max(top, 0.0),
                      std::min(worldPoints, size.width), std::min(worldPoints, size.height));
      cairo_clip(cr);
      cairo_translate(cr, left, top);
      cairo_scale(cr, pointsPerUnit / pixelsPerUnit, pointsPerUnit / pixelsPerUnit);
      cairo_set_source_surface(cr, world_, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
      cairo_paint(cr);
      cairo_restore(cr);
    }
  }
  if (graticule) drawGraticule(cr, visible, size);
  cairo_restore(cr);
}

double MapBaseLayer::graticuleStep(double longitudeSpan) {
  static constexpr double kSteps[] = {30,    15,     10,    5,      2,       1,
                                      0.5,   0.25,   0.1,   0.05,   0.025,   0.01,
                                      0.005, 0.0025, 0.001, 0.0005, 0.00025, 0.0001};
  for (double step : kSteps) {
    if (longitudeSpan / step >= 3) return step;
  }
  return kSteps[std::size(kSteps) - 1];
}

void MapBaseLayer::drawGraticule(cairo_t* cr, const MapRect& visible, Size size) const {
  if (visible.isEmpty() || size.width <= 0) return;
  CoordinateRegion region = MapProjection::regionForMapRect(visible);
  const double step = graticuleStep(region.span.longitudeDelta);
  // Hairlines one device pixel wide, on whole device pixels; a fainter line halfway between.
  double pixel = 1, unused = 0;
  cairo_device_to_user_distance(cr, &pixel, &unused);
  pixel = std::fabs(pixel) > 0 ? std::fabs(pixel) : 1;
  cairo_set_line_width(cr, pixel);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  strokeGraticuleLines(cr, visible, size, step / 2, pixel);
  cairo_set_source_rgba(cr, 0.16, 0.27, 0.38, 0.07);
  cairo_stroke(cr);
  strokeGraticuleLines(cr, visible, size, step, pixel);
  cairo_set_source_rgba(cr, 0.16, 0.27, 0.38, 0.2);
  cairo_stroke(cr);
}

void MapBaseLayer::strokeGraticuleLines(cairo_t* cr, const MapRect& visible, Size size, double step,
                                        double pixel) {
  const double pointsPerUnit = size.width / visible.size.width;
  auto snap = [pixel](double at) { return (std::floor(at / pixel) + 0.5) * pixel; };
  const double west = visible.minX() / MapProjection::kWorldSize * 360 - 180;
  const double east = visible.maxX() / MapProjection::kWorldSize * 360 - 180;
  int lines = 0;
  for (double lon = std::ceil(west / step) * step; lon <= east && lines < 400;
       lon += step, ++lines) {
    double x = snap((lon + 180) / 360 * MapProjection::kWorldSize * pointsPerUnit -
                    visible.minX() * pointsPerUnit);
    cairo_move_to(cr, x, 0);
    cairo_line_to(cr, x, size.height);
  }
  Coordinate top = MapProjection::coordinateForMapPoint({0, std::max(visible.minY(), 0.0)});
  Coordinate bottom = MapProjection::coordinateForMapPoint(
      {0, std::min(visible.maxY(), MapProjection::kWorldSize)});
  lines = 0;
  for (double lat = std::ceil(bottom.latitude / step) * step; lat <= top.latitude && lines < 400;
       lat += step, ++lines) {
    double y =
        snap((MapProjection::mapPointForCoordinate({lat, 0}).y - visible.minY()) * pointsPerUnit);
    cairo_move_to(cr, 0, y);
    cairo_line_to(cr, size.width, y);
  }
}

}  // namespace ui
