/*
 * Both public calls share one walk over the container's direct subviews; they differ only in the
 * function that turns a link's identifier into a colour.
 */
#include "app/conversation/ZubLinkColours.h"

#include <functional>
#include <memory>

#include "app/ZubColors.h"
#include "ui/View.h"
#include "ui/text/StyledTextView.h"

namespace {

void recolourLinks(ui::View& container,
                   const std::function<ui::Color(const std::string& identifier)>& colourOf) {
  for (const auto& subview : container.subviews()) {
    auto textView = std::dynamic_pointer_cast<ui::StyledTextView>(subview);
    if (!textView) continue;
    ui::StyledText text = textView->styledText();
    bool changed = false;
    for (const auto& link : text.linkRanges()) {
      // Colours go into the local text first; the view gets it back once, after all its links are
      // done.
      text.setColor(link.range, colourOf(link.identifier));
      changed = true;
    }
    if (changed) textView->setStyledText(text);
  }
}

}  // namespace

void ZubLinkColours::showActiveLink(ui::View& container,
                                    const std::optional<std::string>& identifier) {
  recolourLinks(container, [&identifier](const std::string& link) -> ui::Color {
    // Links are compared by identifier, so two links sharing the followed identifier both turn
    // white.
    if (!identifier || *identifier == link) return ui::Color::white();
    return ZubColors::zubGreyBlackColor();
  });
}

void ZubLinkColours::restore(ui::View& container) {
  recolourLinks(container,
                [](const std::string&) -> ui::Color { return ZubColors::zubBlueColor(); });
}
