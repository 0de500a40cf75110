#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/View.h"

class ZubAnswer;
class ZubAnswerEntity;

// The place card of a local answer: a map of the answer's places (the first five while its list
// is collapsed). A tap on the card opens the full map of the same places through the map opener.
// Cards are pooled; viewForAnswer refills a free one. Main loop only.
class ZubConversationLocalSubview : public ui::View {
 public:
  using Places = std::vector<std::shared_ptr<ZubAnswerEntity>>;
  // Opens the full-screen map of `places`.
  using MapOpener = std::function<void(const Places& places)>;
  // Most places a collapsed answer's card shows.
  static constexpr size_t kCollapsedPlaces = 5;

  static double height() { return 182; }
  // A free card from the pool (a new one when none is free), filled for `answer`.
  static std::shared_ptr<ZubConversationLocalSubview> viewForAnswer(ZubAnswer& answer);
  // Cards made so far.
  static size_t poolSize();
  // Who opens the full map on a tap; without one a tap does nothing.
  static void setMapOpener(MapOpener opener);

  // The view drawn in the card's map area, `frame` in card coordinates. Today a still picture of
  // a map with a pin per located place; showPlaces fills it.
  static std::shared_ptr<ui::View> makeMapAreaView(const ui::Rect& frame);
  static void showPlaces(ui::View& mapArea, const Places& places);

  explicit ZubConversationLocalSubview(const ui::Rect& frame);

  // The places the card shows.
  const Places& data() const { return data_; }
  void setData(Places places);
  const std::shared_ptr<ui::View>& mapView() const { return mapView_; }
  // Opens the full map of data().
  void handleTap();

 private:
  Places data_;
  std::shared_ptr<ui::View> mapView_;
};
