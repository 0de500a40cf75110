#include <gtest/gtest.h>

#include <memory>

#include "ui/Button.h"
#include "ui/Color.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"

namespace ui {
namespace {

// Keeps its own look: the row's highlight stops here.
class KeepsItsLook : public View {
 public:
  using View::View;
  int asked = 0;
  bool showRowHighlight(bool) override {
    ++asked;
    return false;
  }
};

TEST(RowHighlightTest, TheRowReachesEveryDescendantThatShowsItExceptThoseThatDecline) {
  auto cell = std::make_shared<TableViewCell>("Row");
  auto label = std::make_shared<Label>();
  auto image = std::make_shared<ImageView>(Rect(0, 0, 10, 10));
  auto control = std::make_shared<Button>(Rect(0, 0, 10, 10));
  auto nested = std::make_shared<Label>();  // a label inside a plain view inside the button
  auto plain = std::make_shared<View>();
  auto keeper = std::make_shared<KeepsItsLook>();
  auto kept = std::make_shared<Label>();
  cell->contentView()->addSubview(label);
  cell->contentView()->addSubview(image);
  cell->contentView()->addSubview(control);
  control->addSubview(plain);
  plain->addSubview(nested);
  cell->contentView()->addSubview(keeper);
  keeper->addSubview(kept);

  for (bool on : {true, false}) {
    cell->setHighlighted(on);
    EXPECT_EQ(label->isHighlighted(), on);
    EXPECT_EQ(image->isHighlighted(), on);
    EXPECT_EQ(control->isHighlighted(), on);
    EXPECT_EQ(nested->isHighlighted(), on);
    EXPECT_FALSE(kept->isHighlighted());
  }
  EXPECT_EQ(keeper->asked, 2);
  cell->setSelected(true);
  EXPECT_TRUE(label->isHighlighted());
  EXPECT_FALSE(kept->isHighlighted());
}

// A row whose selection style is none keeps its look when pressed or selected: nothing inside it
// lights up (white text on the row's plain background would be unreadable), and changing the
// style of a row that is selected shows or clears its highlight.
TEST(RowHighlightTest, ARowThatShowsNoSelectionPassesNoHighlight) {
  struct Case {
    const char* name;
    TableViewCellSelectionStyle style;
    bool shown;
  };
  const Case cases[] = {
      {"none", TableViewCellSelectionStyle::None, false},
      {"blue", TableViewCellSelectionStyle::Blue, true},
      {"gray", TableViewCellSelectionStyle::Gray, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cell = std::make_shared<TableViewCell>("Row");
    auto label = std::make_shared<Label>();
    label->setHighlightedTextColor(Color::white());
    auto image = std::make_shared<ImageView>(Rect(0, 0, 10, 10));
    auto selectedBackground = std::make_shared<View>();
    cell->contentView()->addSubview(label);
    cell->contentView()->addSubview(image);
    cell->setSelectedBackgroundView(selectedBackground);
    cell->setSelectionStyle(c.style);

    cell->setHighlighted(true);
    EXPECT_EQ(label->isHighlighted(), c.shown);
    EXPECT_EQ(image->isHighlighted(), c.shown);
    EXPECT_EQ(selectedBackground->isHidden(), !c.shown);
    cell->setHighlighted(false);
    cell->setSelected(true);  // a followed row stays selected
    EXPECT_EQ(label->isHighlighted(), c.shown);
    EXPECT_EQ(image->isHighlighted(), c.shown);

    cell->setSelectionStyle(c.shown ? TableViewCellSelectionStyle::None
                                    : TableViewCellSelectionStyle::Blue);
    EXPECT_EQ(label->isHighlighted(), !c.shown);
    EXPECT_EQ(selectedBackground->isHidden(), c.shown);
    cell->setSelected(false);
    EXPECT_FALSE(label->isHighlighted());
  }
}

}  // namespace
}  // namespace ui
