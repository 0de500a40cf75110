#include "app/conversation/ZubConversationLocalSubview.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <cairo.h>

#include "app/ZubColors.h"
#include "app/conversation/ZubConversationSubview.h"
#include "app/conversation/ZubConversationSubviewPool.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "ui/Image.h"
#include "ui/TapGestureRecognizer.h"

namespace {

ZubConversationSubviewPool<ZubConversationLocalSubview>& pool() {
  static ZubConversationSubviewPool<ZubConversationLocalSubview> cards;
  return cards;
}

ZubConversationLocalSubview::MapOpener& opener() {
  static ZubConversationLocalSubview::MapOpener mapOpener;
  return mapOpener;
}

// A still picture of a street map with a pin for each located place, the places spread over the
// picture by their longitude and latitude.
class MapPicture : public ui::View {
 public:
  explicit MapPicture(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::rgb255(0xec, 0xe8, 0xdf));
    setClipsToBounds(true);
  }

  void setPlaces(std::vector<std::pair<double, double>> places) {
    places_ = std::move(places);
    setNeedsDisplay();
  }

  void drawRect(cairo_t* cr, const ui::Rect& rect) override {
    ui::View::drawRect(cr, rect);
    double w = bounds().width();
    double h = bounds().height();
    // A park and a river.
    cairo_set_source_rgb(cr, 0xc8 / 255.0, 0xe2 / 255.0, 0xb4 / 255.0);
    cairo_rectangle(cr, w * 0.62, h * 0.12, w * 0.22, h * 0.3);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0xaa / 255.0, 0xd3 / 255.0, 0xdf / 255.0);
    cairo_set_line_width(cr, 9);
    cairo_move_to(cr, -10, h * 0.82);
    cairo_curve_to(cr, w * 0.3, h * 0.62, w * 0.55, h * 1.02, w + 10, h * 0.7);
    cairo_stroke(cr);
    // Streets: a grid of minor ones and two main roads.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 3);
    for (double x = 24; x < w; x += 46) {
      cairo_move_to(cr, x, 0);
      cairo_line_to(cr, x + 14, h);
    }
    for (double y = 20; y < h; y += 38) {
      cairo_move_to(cr, 0, y);
      cairo_line_to(cr, w, y - 6);
    }
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0xf6 / 255.0, 0xd3 / 255.0, 0x7a / 255.0);
    cairo_set_line_width(cr, 6);
    cairo_move_to(cr, 0, h * 0.48);
    cairo_line_to(cr, w, h * 0.38);
    cairo_move_to(cr, w * 0.4, 0);
    cairo_line_to(cr, w * 0.47, h);
    cairo_stroke(cr);

    auto pin = ui::Image::named("map_pin");
    if (!pin || places_.empty()) return;
    auto [minLat, maxLat] = std::minmax_element(places_.begin(), places_.end(),
                                                [](auto& a, auto& b) { return a.first < b.first; });
    auto [minLon, maxLon] = std::minmax_element(
        places_.begin(), places_.end(), [](auto& a, auto& b) { return a.second < b.second; });
    double latSpan = maxLat->first - minLat->first;
    double lonSpan = maxLon->second - minLon->second;
    ui::Size pinSize = pin->size();
    double left = 30, right = w - 30, top = pinSize.height + 10, bottom = h - 14;
    for (const auto& [lat, lon] : places_) {
      double fx = lonSpan > 0 ? (lon - minLon->second) / lonSpan : 0.5;
      double fy = latSpan > 0 ? (maxLat->first - lat) / latSpan : 0.5;
      double x = left + fx * (right - left);
      double y = top + fy * (bottom - top);
      pin->drawAtPoint(cr, ui::Point{x - pinSize.width / 2, y - pinSize.height});
    }
  }

 private:
  std::vector<std::pair<double, double>> places_;
};

}  // namespace

std::shared_ptr<ZubConversationLocalSubview> ZubConversationLocalSubview::viewForAnswer(
    ZubAnswer& answer) {
  auto card = pool().take(ui::Rect(0, 0, ZubConversationSubview::kWidth, height()));
  Places places = answer.answerEntities();
  if (!answer.isExpanded() && places.size() > kCollapsedPlaces) places.resize(kCollapsedPlaces);
  card->setData(std::move(places));
  return card;
}

size_t ZubConversationLocalSubview::poolSize() { return pool().size(); }

void ZubConversationLocalSubview::setMapOpener(MapOpener mapOpener) {
  opener() = std::move(mapOpener);
}

std::shared_ptr<ui::View> ZubConversationLocalSubview::makeMapAreaView(const ui::Rect& frame) {
  auto map = std::make_shared<MapPicture>(frame);
  map->setUserInteractionEnabled(false);
  return map;
}

void ZubConversationLocalSubview::showPlaces(ui::View& mapArea, const Places& places) {
  auto* picture = dynamic_cast<MapPicture*>(&mapArea);
  if (!picture) return;
  std::vector<std::pair<double, double>> located;
  for (const auto& place : places) {
    if (!place) continue;
    auto latitude = place->latitude();
    auto longitude = place->longitude();
    if (latitude && longitude && std::isfinite(*latitude) && std::isfinite(*longitude)) {
      located.emplace_back(*latitude, *longitude);
    }
  }
  picture->setPlaces(std::move(located));
}

ZubConversationLocalSubview::ZubConversationLocalSubview(const ui::Rect& frame) : ui::View(frame) {
  setBackgroundColor(ZubColors::zubDarkGreyColor());
  mapView_ = makeMapAreaView(ui::Rect(0, 1, ZubConversationSubview::kWidth, 180));
  addSubview(mapView_);
}

void ZubConversationLocalSubview::setData(Places places) {
  data_ = std::move(places);
  showPlaces(*mapView_, data_);
  // The tap reaction needs a weak reference to the card, which exists only once the card is
  // owned; it is added on the first fill and kept for every later one.
  if (gestureRecognizers().empty()) {
    std::weak_ptr<ZubConversationLocalSubview> weak =
        std::static_pointer_cast<ZubConversationLocalSubview>(shared_from_this());
    addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
      if (auto card = weak.lock()) card->handleTap();
    }));
  }
}

void ZubConversationLocalSubview::handleTap() {
  if (opener()) opener()(data_);
}
