#pragma once

#include <memory>
#include <vector>

#include "ui/MapView.h"
#include "ui/ViewController.h"

class ZubBaseEntity;

// A map screen of places, as the conversation uses it: pushed full-screen for a located answer,
// and embedded in a place card, which refills it with another answer's places when the card is
// reused. Main loop only.
//
//   std::shared_ptr<ZubPlacesMapScreen> map = makeMap(places);   // some ZubPlacesMapScreen
//   map->mapView()->setUserInteractionEnabled(false);
//   map->setData(otherPlaces);
class ZubPlacesMapScreen : public ui::ViewController {
 public:
  using EntityList = std::vector<std::shared_ptr<ZubBaseEntity>>;

  ~ZubPlacesMapScreen() override = default;

  // Shows `data` (in that order) in place of the places shown so far.
  virtual void setData(EntityList data) = 0;
  // The map, loading the screen's view first when needed.
  virtual const std::shared_ptr<ui::MapView>& mapView() = 0;
};
