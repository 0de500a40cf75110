// Costs of the map: drawing a map screen with 50 pins at scale 2, with the world already drawn
// for the visible region (the usual frame) and with the world redrawn each time (after a pan or
// zoom). Target: the usual frame under 8 ms.
#include <benchmark/benchmark.h>

#include <cmath>

#include "ui/ImageContext.h"
#include "ui/MapAnnotationView.h"
#include "ui/MapBaseLayer.h"
#include "ui/MapView.h"
#include "ui/PangoTextMeasurer.h"
#include "ui/PointAnnotation.h"
#include "ui/TextMeasurer.h"
#include "ui/Window.h"

namespace {

class Pins : public ui::MapViewDelegate {
 public:
  std::shared_ptr<ui::MapAnnotationView> viewForAnnotation(
      ui::MapView& map, const std::shared_ptr<ui::MapAnnotation>& annotation) override {
    auto view = map.dequeueReusableAnnotationViewWithIdentifier("point");
    if (view) {
      view->setAnnotation(annotation);
      return view;
    }
    view = std::make_shared<ui::MapAnnotationView>(annotation, "point");
    view->setImage(ui::Image::named("map_pin"));
    view->setCenterOffset({0, -17});  // the pin art's tip on the place
    view->setCanShowCallout(true);
    return view;
  }
};

struct MapScreen {
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Window::kScreenSize, 2);
  std::shared_ptr<ui::MapView> map = std::make_shared<ui::MapView>(ui::Rect(0, 64, 320, 504));
  std::shared_ptr<Pins> pins = std::make_shared<Pins>();

  MapScreen() {
    ui::TextMeasurer::setCurrent(std::make_shared<ui::PangoTextMeasurer>());
    map->setDelegate(pins);
    map->setShowsUserLocation(true);
    window->addSubview(map);
    std::shared_ptr<ui::MapAnnotation> first;
    for (int i = 0; i < 50; ++i) {
      auto pin = std::make_shared<ui::PointAnnotation>();
      pin->setCoordinate({40 + 8 * std::sin(i * 0.7), 5 + 12 * std::cos(i * 1.3)});
      pin->setTitle("Place " + std::to_string(i));
      pin->setSubtitle("Street " + std::to_string(i));
      map->addAnnotation(pin);
      if (!first) first = pin;
    }
    map->setRegion({{40, 5}, {20, 30}});
    map->selectAnnotation(first, false);
  }
};

void BM_DrawMapWith50PinsAtScale2(benchmark::State& state) {
  MapScreen screen;
  ui::ImageContext context(screen.window->bounds().size, true, 2);
  screen.window->drawWindow(context.cairo());  // the world is drawn once for this region
  for (auto _ : state) {
    screen.window->setNeedsRedraw();
    screen.window->drawWindow(context.cairo());
    cairo_surface_flush(cairo_get_target(context.cairo()));
  }
}
BENCHMARK(BM_DrawMapWith50PinsAtScale2)->Unit(benchmark::kMillisecond);

void BM_DrawMapWith50PinsWhilePanning(benchmark::State& state) {
  MapScreen screen;
  ui::ImageContext context(screen.window->bounds().size, true, 2);
  double step = 0;
  for (auto _ : state) {
    step += 0.01;
    screen.map->setRegion({{40, 5 + std::fmod(step, 10)}, {20, 30}});
    screen.window->drawWindow(context.cairo());
    cairo_surface_flush(cairo_get_target(context.cairo()));
  }
}
BENCHMARK(BM_DrawMapWith50PinsWhilePanning)->Unit(benchmark::kMillisecond);

void BM_LoadWorldPicture(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ui::MapBaseLayer::load(ui::MapBaseLayer::kDefaultPath));
  }
}
BENCHMARK(BM_LoadWorldPicture)->Unit(benchmark::kMillisecond);

}  // namespace
