/*
 * Checks the search for a view by its accessibility label on a small tree where two views share
 * the label "Send". The fixture nests one of them in a panel that comes before the other, so
 * hiding or fading the panel decides which one is found. One test walks through those visibility
 * cases from the root; the other checks exact matching and searches that start lower in the tree.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/View.h"

namespace ui {
namespace {

// root
//   panel          (tests hide or fade it)
//     inner "Send"
//   send "Send"
//   other "Ask"
class AccessibilityLabelTest : public testing::Test {
 protected:
  void SetUp() override {
    inner->setAccessibilityLabel("Send");
    send->setAccessibilityLabel("Send");
    other->setAccessibilityLabel("Ask me");
    // The panel goes in before `send`, so a depth-first search meets `inner` first although it
    // lies one level deeper.
    panel->addSubview(inner);
    root->addSubview(panel);
    root->addSubview(send);
    root->addSubview(other);
  }
  std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, 320, 568));
  std::shared_ptr<View> panel = std::make_shared<View>(Rect(0, 0, 320, 100));
  std::shared_ptr<View> inner = std::make_shared<View>(Rect(10, 10, 50, 20));
  std::shared_ptr<View> send = std::make_shared<View>(Rect(0, 200, 50, 20));
  std::shared_ptr<View> other = std::make_shared<View>(Rect(0, 300, 50, 20));
};

TEST_F(AccessibilityLabelTest, FindsTheFirstVisibleMatchDepthFirst) {
  struct Case {
    const char* name;
    bool panelHidden;
    double panelAlpha;
    bool innerHidden;
    const std::shared_ptr<View>* expected;
  } cases[] = {
      {"the deeper view comes first in subview order", false, 1, false, &inner},
      {"a hidden match is skipped", false, 1, true, &send},
      {"a match inside a hidden ancestor is skipped", true, 1, false, &send},
      {"a match inside a transparent ancestor is skipped", false, 0.01, false, &send},
      {"a faint but visible ancestor counts", false, 0.02, false, &inner},
  };
  for (const auto& c : cases) {
    // All three settings are written for each case, so nothing carries over from the case before.
    // The two alpha cases put the limit between 0.01, which hides, and 0.02, which still shows.
    panel->setHidden(c.panelHidden);
    panel->setAlpha(c.panelAlpha);
    inner->setHidden(c.innerHidden);
    EXPECT_EQ(root->viewWithAccessibilityLabel("Send"), *c.expected) << c.name;
  }
}

TEST_F(AccessibilityLabelTest, MatchesWholeLabelsOnlyAndLooksNoHigherThanVisible) {
  EXPECT_EQ(root->viewWithAccessibilityLabel("Ask me"), other);
  // "Ask" is only the start of "Ask me", and "send" differs from "Send" in case; neither counts as
  // a match.
  EXPECT_EQ(root->viewWithAccessibilityLabel("Ask"), nullptr);
  EXPECT_EQ(root->viewWithAccessibilityLabel("send"), nullptr);
  EXPECT_EQ(root->viewWithAccessibilityLabel(""), nullptr);  // not the first unlabelled view
  EXPECT_EQ(panel->viewWithAccessibilityLabel("Send"), inner);
  // The view the search starts from is itself a candidate.
  EXPECT_EQ(inner->viewWithAccessibilityLabel("Send"), inner);

  // Searching inside a hidden part of the tree finds nothing a person could see.
  root->setHidden(true);
  EXPECT_EQ(panel->viewWithAccessibilityLabel("Send"), nullptr);
  EXPECT_EQ(inner->viewWithAccessibilityLabel("Send"), nullptr);
}

}  // namespace
}  // namespace ui
