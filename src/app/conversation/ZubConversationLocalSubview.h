#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/MapView.h"
#include "ui/View.h"

class ZubAnswer;
class ZubAnswerEntity;
class ZubPlacesMapScreen;

// The place card of a local answer: the map of a map screen of its own showing the answer's
// places (the first five while its list is collapsed), without the user's place and taking no
// touches. The card's map screen comes from the map maker when the card is first filled; without
// one the card shows no map. A tap on the card opens the full map of the same places through the
// map opener. Cards are pooled; viewForAnswer refills a free one, and the card's map screen with
// it. Main loop only.
class ZubConversationLocalSubview : public ui::View {
 public:
  using Places = std::vector<std::shared_ptr<ZubAnswerEntity>>;
  // Makes a map screen of `places` / opens the full-screen map of `places`.
  using MapMaker = std::function<std::shared_ptr<ZubPlacesMapScreen>(const Places& places)>;
  using MapOpener = std::function<void(const Places& places)>;
  // Most places a collapsed answer's card shows.
  static constexpr size_t kCollapsedPlaces = 5;

  static double height() { return 182; }
  // A free card from the pool (a new one when none is free), filled for `answer`.
  static std::shared_ptr<ZubConversationLocalSubview> viewForAnswer(ZubAnswer& answer);
  // Cards made so far.
  static size_t poolSize();
  // Who makes the cards' map screens; cards filled before there is one get theirs on a later fill.
  static void setMapMaker(MapMaker maker);
  // Who opens the full map on a tap; without one a tap does nothing.
  static void setMapOpener(MapOpener opener);

  explicit ZubConversationLocalSubview(const ui::Rect& frame);

  // The places the card shows.
  const Places& data() const { return data_; }
  // Shows `places` on the card's map (pins rebuilt, region fitted to them).
  void setData(Places places);
  // The card's own map screen and its map, at (0, 1) in the card, a point short of each edge;
  // null until a map maker made them.
  const std::shared_ptr<ZubPlacesMapScreen>& mapController() const { return mapController_; }
  std::shared_ptr<ui::MapView> mapView() const;
  // Opens the full map of data().
  void handleTap();

 private:
  // Makes the card's map screen with the map maker, when there is one and the card has none.
  void makeMapScreen();

  Places data_;
  std::shared_ptr<ZubPlacesMapScreen> mapController_;
};
