/*
 * Maps a widget type to a pair of plain function pointers, so that callers can size and fill a
 * card without knowing its class. A new card kind needs a case in forWidget.
 */
#include "app/conversation/ZubConversationSubview.h"

#include "app/conversation/ZubConversationLocalSubview.h"
#include "app/conversation/ZubConversationPersonSubview.h"
#include "app/conversation/ZubConversationTimeSubview.h"

namespace {

template <class Card>
ZubConversationSubview kindOf() {
  // The lambda turns the card's own pointer type into one to ui::View; capturing nothing, it
  // converts to a plain function pointer.
  return ZubConversationSubview{&Card::height, [](ZubAnswer& answer) -> std::shared_ptr<ui::View> {
                                  return Card::viewForAnswer(answer);
                                }};
}

}  // namespace

std::optional<ZubConversationSubview> ZubConversationSubview::forWidget(ZubWidgetType widget) {
  switch (widget) {
    case ZubWidgetTime:
      return kindOf<ZubConversationTimeSubview>();
    case ZubWidgetPerson:
      return kindOf<ZubConversationPersonSubview>();
    case ZubWidgetLocal:
      return kindOf<ZubConversationLocalSubview>();
    case ZubWidgetNone:
      break;
  }
  return std::nullopt;
}
