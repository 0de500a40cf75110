// A list of choices over the dimmed screen: entries in order with cancel last, the chosen entry
// reported (nothing for cancel), rows that cannot be chosen, and a long list that scrolls to
// the chosen entry and fits the screen.
#include "ui/ChoiceList.h"

#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "support/VirtualTimeTest.h"
#include "ui/HeadlessHost.h"
#include "ui/ModalOverlay.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"

namespace ui {
namespace {

class ChoiceListTest : public testsupport::VirtualTimeTest {
 protected:
  void tapButton(const std::shared_ptr<Button>& button) {
    host.tap(button->convertPointToWindow(
        {button->bounds().width() / 2, button->bounds().height() / 2}));
    host.advance(ModalOverlay::kFadeDuration);
  }

  std::shared_ptr<Window> window = std::make_shared<Window>();
  HeadlessHost host{window};
};

TEST_F(ChoiceListTest, TheTappedEntryOrNothingIsReported) {
  struct Case {
    size_t tapped;  // button index; 3 is cancel
    std::optional<long> reported;
  };
  for (const Case& c : {Case{0, 0}, Case{2, 2}, Case{1, std::nullopt}, Case{3, std::nullopt}}) {
    auto list = std::make_shared<ChoiceList>(
        std::vector<ChoiceList::Entry>{{"Red"}, {"Green", false}, {"Blue", true, true}}, "Cancel");
    std::vector<std::optional<long>> reports;
    list->setChosenHandler([&](std::optional<long> chosen) { reports.push_back(chosen); });
    ASSERT_TRUE(list->showInWindow(*window));
    EXPECT_FALSE(list->showInWindow(*window));
    ASSERT_EQ(list->buttons().size(), 4u);
    EXPECT_EQ(list->cancelButtonIndex(), 3);
    EXPECT_FALSE(list->buttons()[1]->isEnabled());
    EXPECT_NE(list->buttons()[2]->currentTitle().find("\u2713"), std::string::npos);
    tapButton(list->buttons()[c.tapped]);
    // A disabled row takes no tap: the list stays until cancelled.
    if (list->isVisible()) tapButton(list->buttons()[3]);
    EXPECT_EQ(reports, std::vector<std::optional<long>>{c.reported}) << c.tapped;
  }
}

TEST_F(ChoiceListTest, ALongListFitsTheScreenAndOpensAtTheChosenEntry) {
  std::vector<ChoiceList::Entry> entries;
  for (int i = 0; i < 60; ++i) entries.push_back({"Country " + std::to_string(i)});
  entries[45].chosen = true;
  auto list = std::make_shared<ChoiceList>(entries, "Cancel");
  ASSERT_TRUE(list->showInWindow(*window));
  auto chosen = list->buttons()[45];
  auto scroll = std::dynamic_pointer_cast<ScrollView>(chosen->superview());
  ASSERT_TRUE(scroll);
  Rect shown = scroll->convertRectToView(scroll->bounds(), nullptr);
  EXPECT_GE(shown.minY(), ChoiceList::kTopSpace);
  Rect chosenOnScreen = chosen->convertRectToView(chosen->bounds(), nullptr);
  EXPECT_GE(chosenOnScreen.minY(), shown.minY());
  EXPECT_LE(chosenOnScreen.maxY(), shown.maxY());
  Rect cancel =
      list->buttons().back()->convertRectToView(list->buttons().back()->bounds(), nullptr);
  EXPECT_LE(cancel.maxY(), window->bounds().height());

  // Dragging the list moves it; a tap then picks what is under the finger.
  std::optional<long> picked;
  list->setChosenHandler([&](std::optional<long> c) { picked = c; });
  host.drag({160, 300}, {160, 500});
  host.advance(1);
  tapButton(list->buttons()[40]);
  EXPECT_EQ(picked, 40);
}

}  // namespace
}  // namespace ui
