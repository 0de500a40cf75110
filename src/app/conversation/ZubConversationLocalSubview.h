#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/MapView.h"
#include "ui/View.h"

class ZubAnswer;
class ZubAnswerEntity;
class ZubMapController;

// The place card of a local answer: the map of a map screen of its own showing the answer's
// places (the first five while its list is collapsed), without the user's place and taking no
// touches. A tap on the card opens the full map of the same places through the map opener.
// Cards are pooled; viewForAnswer refills a free one, and the card's map screen with it. Main
// loop only.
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

  explicit ZubConversationLocalSubview(const ui::Rect& frame);

  // The places the card shows.
  const Places& data() const { return data_; }
  // Shows `places` on the card's map (pins rebuilt, region fitted to them).
  void setData(Places places);
  // The card's own map screen and its map, at (0, 1) in the card, a point short of each edge.
  const std::shared_ptr<ZubMapController>& mapController() const { return mapController_; }
  std::shared_ptr<ui::MapView> mapView() const;
  // Opens the full map of data().
  void handleTap();

 private:
  Places data_;
  std::shared_ptr<ZubMapController> mapController_;
};
