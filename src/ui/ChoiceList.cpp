/*
 * Builds a scrolling list of entries with a separate cancel button below it, and reports which
 * entry was picked. Entries and buttons share their indexes, which ties the panel, the clicks and
 * the keyboard start together. A click only records the index; the handler hears of it on
 * dismissal.
 */
#include "ui/ChoiceList.h"

#include <algorithm>

#include "ui/ModalOverlay.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"

namespace ui {
namespace {

const Color kHeadingColor = Color::gray();
constexpr double kHairline = 0.5;
constexpr double kTextInset = 16;

}  // namespace

ChoiceList::ChoiceList(std::vector<Entry> entries, std::string cancelButtonTitle)
    : entries_(std::move(entries)) {
  // Titles are added in entry order and cancel goes last, so a button's index is also its entry's
  // index.
  for (const Entry& entry : entries_)
    appendButtonTitle(entry.chosen ? entry.title + "  \u2713" : entry.title);
  setCancelButtonIndex(appendButtonTitle(std::move(cancelButtonTitle)));
}

std::shared_ptr<View> ChoiceList::buildPanel(Size screen) {
  double width = screen.width - 2 * kMargin;
  auto panel = std::make_shared<View>(Rect(kMargin, 0, width, 0));
  panel->setBackgroundColor(Color::clear());
  auto list = std::make_shared<ScrollView>(Rect(0, 0, width, 0));
  list->setBackgroundColor(Color::white(0.8));
  list->setCornerRadius(4);
  list->setClipsToBounds(true);
  panel->addSubview(list);

  double y = 0, chosenY = 0;
  for (long i = 0; i < static_cast<long>(entries_.size()); ++i) {
    const Entry& entry = entries_[static_cast<size_t>(i)];
    auto button = makeButton(i, entry.heading ? kHeadingColor : kButtonColor);
    button->setFrame(Rect(0, y, width, ModalOverlay::kButtonHeight));
    if (entry.heading) {
      button->setTitleFont(Font::boldSystemFont(13));
      button->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
      button->setContentEdgeInsets({0, kTextInset, 0, kTextInset});
    }
    // Headings are buttons too, which keeps the indexes in step, but they are disabled so they
    // can't be picked.
    button->setEnabled(entry.enabled && !entry.heading);
    if (entry.chosen) chosenY = y;
    list->addSubview(button);
    y += ModalOverlay::kButtonHeight + kHairline;
  }
  // Drops the hairline after the last row. With no entries y is 0, and the clamp turns -0.5 into
  // 0.
  double contentHeight = std::max(0.0, y - kHairline);
  auto cancel = makeButton(cancelButtonIndex());
  cancel->setCornerRadius(4);
  double cancelHeight = ModalOverlay::kButtonHeight + kMargin;
  // What remains for the list once the top space, cancel button and margins are taken off, but at
  // least one row on a very short screen.
  double room =
      std::max(ModalOverlay::kButtonHeight, screen.height - kTopSpace - cancelHeight - kMargin);
  double listHeight = std::min(contentHeight, room);
  list->setFrame(Rect(0, 0, width, listHeight));
  list->setContentSize({width, contentHeight});
  // The chosen entry shows in the middle of a list that scrolls.
  double offset = std::clamp(chosenY - (listHeight - ModalOverlay::kButtonHeight) / 2, 0.0,
                             std::max(0.0, contentHeight - listHeight));
  // If rows were 40 high, a list 200 high with the chosen row at 405 would scroll to 405 - 80 =
  // 325, less if the content ends sooner.
  list->setContentOffset({0, offset});
  cancel->setFrame(Rect(0, listHeight + kMargin, width, ModalOverlay::kButtonHeight));
  panel->addSubview(cancel);
  double height = listHeight + cancelHeight;
  // The height is known only now, so this is where the panel gets its place above the bottom
  // margin.
  panel->setFrame(Rect(kMargin, screen.height - kMargin - height, width, height));
  return panel;
}

long ChoiceList::keyboardStartIndex() const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].chosen) return static_cast<long>(i);
  }
  return -1;
}

void ChoiceList::didClickButton(long index) {
  // Other indexes, such as cancel's, leave clicked_ empty, which the handler receives as no
  // choice.
  if (index >= 0 && index < static_cast<long>(entries_.size())) clicked_ = index;
}

void ChoiceList::didDismiss(long index) {
  (void)index;
  std::optional<long> chosen = clicked_;
  // Cleared before the handler runs, so this choice can't carry over into a later dismissal.
  clicked_.reset();
  if (chosenHandler_) chosenHandler_(chosen);
}

}  // namespace ui
