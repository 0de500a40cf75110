#include <gtest/gtest.h>

#include <memory>

#include "ui/TableViewCell.h"
#include "ui/Window.h"

namespace ui {
namespace {

// Adds its subview while it is being made, as cells and bars do.
class MadeWithASubview : public View {
 public:
  MadeWithASubview()
      : View(Rect(0, 0, 100, 100)), inner(std::make_shared<View>(Rect(10, 10, 20, 20))) {
    addSubview(inner);
  }
  std::shared_ptr<View> inner;
};

TEST(SubviewsMadeInConstructorsTest, KnowTheirSuperviewAndWindowOnceTheSuperviewIsMade) {
  auto outer = std::make_shared<MadeWithASubview>();
  EXPECT_EQ(outer->inner->superview(), outer);
  auto window = std::make_shared<Window>(Size{200, 200});
  outer->setFrame(Rect(50, 60, 100, 100));
  window->addSubview(outer);
  EXPECT_EQ(outer->inner->window(), window.get());
  EXPECT_EQ(outer->inner->convertPointToWindow({0, 0}), (Point{60, 70}));
  EXPECT_EQ(window->hitTest({65, 75}, nullptr), outer->inner);

  auto cell = std::make_shared<TableViewCell>("Row");
  EXPECT_EQ(cell->contentView()->superview(), cell);

  // A subview that outlives its superview made that way no longer reaches it.
  auto inner = outer->inner;
  outer->removeFromSuperview();
  outer.reset();
  EXPECT_EQ(inner->superview(), nullptr);
  auto orphan = std::make_shared<MadeWithASubview>()->inner;
  EXPECT_EQ(orphan->superview(), nullptr);
}

}  // namespace
}  // namespace ui
