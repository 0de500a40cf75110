#pragma once

#include <memory>
#include <vector>

#include "ui/Geometry.h"

// The cards of one kind that answers have shown, handed out again once their row has let them
// go: a card is free when it has no superview. Cards are made only when none is free and are kept
// for the rest of the process. Main loop only.
//
//   static ZubConversationSubviewPool<ZubConversationTimeSubview> pool;
//   auto card = pool.take(ui::Rect(0, 0, 301, 154));
template <class Card>
class ZubConversationSubviewPool {
 public:
  // The first free card, or a new one made with `frame`; either way its frame is `frame`.
  std::shared_ptr<Card> take(const ui::Rect& frame) {
    std::shared_ptr<Card> card;
    for (const auto& pooled : cards_) {
      if (!pooled->superview()) {
        card = pooled;
        break;
      }
    }
    if (!card) {
      card = std::make_shared<Card>(frame);
      cards_.push_back(card);
    }
    card->setFrame(frame);
    return card;
  }
  size_t size() const { return cards_.size(); }

 private:
  std::vector<std::shared_ptr<Card>> cards_ = reserved();
  static std::vector<std::shared_ptr<Card>> reserved() {
    std::vector<std::shared_ptr<Card>> cards;
    cards.reserve(5);
    return cards;
  }
};
