#pragma once

#include <memory>
#include <optional>

#include "app/models/ZubAnswer.h"

namespace ui {
class View;
}  // namespace ui

// One kind of card an answer shows under its text (time, person or place): the card's fixed
// height and the factory that hands out a pooled card filled for an answer. Main loop only.
//
//   if (auto card = ZubConversationSubview::forWidget(answer.widget())) {
//     rowHeight += 9 + card->height();
//     auto view = card->viewForAnswer(answer);
//   }
struct ZubConversationSubview {
  // Every card is this wide.
  static constexpr double kWidth = 301;

  double (*height)() = nullptr;
  std::shared_ptr<ui::View> (*viewForAnswer)(ZubAnswer& answer) = nullptr;

  // The card kind of `widget`; nothing for ZubWidgetNone or an unknown value.
  static std::optional<ZubConversationSubview> forWidget(ZubWidgetType widget);
};
