/*
 * Fills pooled cards with the places of an answer and shows them on an embedded map. viewForAnswer
 * takes a card, trims the list if the answer is collapsed and passes it to setData, which stores
 * it, makes the map screen if it can and hands the places on. A tap sends the same stored list to
 * the opener. The pool, the map maker and the opener are function-local statics shared by all
 * cards, so the maker should be set before cards are filled if they are to show a map at once.
 */
#include "app/conversation/ZubConversationLocalSubview.h"

#include <utility>

#include "app/ZubColors.h"
#include "app/conversation/ZubConversationSubview.h"
#include "app/conversation/ZubConversationSubviewPool.h"
#include "app/interfaces/ZubPlacesMapScreen.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "ui/TapGestureRecognizer.h"

namespace {

ZubConversationSubviewPool<ZubConversationLocalSubview>& pool() {
  static ZubConversationSubviewPool<ZubConversationLocalSubview> cards;
  return cards;
}

ZubConversationLocalSubview::MapMaker& maker() {
  // Starts as an empty std::function, which tests false; makeMapScreen checks for that, since
  // calling an empty one throws.
  static ZubConversationLocalSubview::MapMaker mapMaker;
  return mapMaker;
}

ZubConversationLocalSubview::MapOpener& opener() {
  static ZubConversationLocalSubview::MapOpener mapOpener;
  return mapOpener;
}

// The map's place in the card: the card's dark edge stays visible above and below it.
constexpr double kMapTop = 1;
// 1 point of offset plus 180 of map leaves 1 point at the bottom of the 182-point card.
constexpr double kMapHeight = 180;

}  // namespace

std::shared_ptr<ZubConversationLocalSubview> ZubConversationLocalSubview::viewForAnswer(
    ZubAnswer& answer) {
  auto card = pool().take(ui::Rect(0, 0, ZubConversationSubview::kWidth, height()));
  Places places = answer.answerEntities();
  // A collapsed answer with 8 places keeps the first 5, both on the card and in the full map,
  // since both use this list. The trim is fixed at fill time, so a later expansion shows once the
  // card is filled again.
  if (!answer.isExpanded() && places.size() > kCollapsedPlaces) places.resize(kCollapsedPlaces);
  card->setData(std::move(places));
  return card;
}

size_t ZubConversationLocalSubview::poolSize() { return pool().size(); }

void ZubConversationLocalSubview::setMapMaker(MapMaker mapMaker) { maker() = std::move(mapMaker); }

void ZubConversationLocalSubview::setMapOpener(MapOpener mapOpener) {
  opener() = std::move(mapOpener);
}

ZubConversationLocalSubview::ZubConversationLocalSubview(const ui::Rect& frame) : ui::View(frame) {
  setBackgroundColor(ZubColors::zubDarkGreyColor());
}

void ZubConversationLocalSubview::makeMapScreen() {
  // A card that already has its screen keeps it through reuse. If there is no maker, or it returns
  // null, the card stays without a map and the next setData tries again.
  if (mapController_ || !maker()) return;
  // The screen starts with no places because setData passes them in right after this call.
  mapController_ = maker()(Places{});
  if (!mapController_) return;
  const std::shared_ptr<ui::View>& screen = mapController_->view();
  screen->setFrame(ui::Rect(0, kMapTop, ZubConversationSubview::kWidth, kMapHeight));
  screen->setAutoresizingMask(ui::AutoresizingNone);
  // With touches off on the screen and its map, a tap is left to the card's own recognizer.
  screen->setUserInteractionEnabled(false);
  screen->layoutIfNeeded();
  const std::shared_ptr<ui::MapView>& map = mapController_->mapView();
  map->setShowsUserLocation(false);
  map->setUserInteractionEnabled(false);
  addSubview(screen);
}

std::shared_ptr<ui::MapView> ZubConversationLocalSubview::mapView() const {
  return mapController_ ? mapController_->mapView() : nullptr;
}

void ZubConversationLocalSubview::setData(Places places) {
  data_ = std::move(places);
  makeMapScreen();
  if (mapController_) {
    mapController_->setData(ZubPlacesMapScreen::EntityList(data_.begin(), data_.end()));
  }
  // The tap reaction needs a weak reference to the card, which exists only once the card is
  // owned; it is added on the first fill and kept for every later one.
  if (gestureRecognizers().empty()) {
    // The card holds its recognizer, which holds this closure; a strong reference here would be a
    // cycle that keeps the card alive for good.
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
