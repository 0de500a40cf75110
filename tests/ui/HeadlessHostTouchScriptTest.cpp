/*
 * Runs touch commands through the headless host and watches one button, to show that a touch begun
 * in one script stays down until a later script ends it, and that incomplete touch lines are
 * refused.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Clock.h"
#include "ui/Button.h"
#include "ui/HeadlessHost.h"
#include "ui/Window.h"

namespace ui {
namespace {

// A touch held across script lines: the button sees it down and moving before it ends.
class HeadlessHostTouchScriptTest : public testing::Test {
 protected:
  void SetUp() override {
    // The current clock is set for the whole process, so TearDown has to clear it again.
    platform::Clock::setCurrent(clock);
    button->setFrame(Rect(10, 10, 100, 44));
    button->addTarget([this](Control&, const Event*) { ++taps; }, ControlEventTouchUpInside);
    window->addSubview(button);
  }
  void TearDown() override { platform::Clock::setCurrent(nullptr); }

  std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
  std::shared_ptr<Window> window = std::make_shared<Window>();
  std::shared_ptr<Button> button = Button::buttonWithType(ButtonType::Custom);
  HeadlessHost host{window};
  int taps = 0;
};

TEST_F(HeadlessHostTouchScriptTest, ATouchHeldAcrossScriptsEndsOnlyAtTouchUp) {
  // Both points lie inside the button, which spans x 10 to 110 and y 10 to 54, so the release
  // counts as a tap.
  auto error = host.runScript("touch-down 50 30\ntouch-move 60 32\n");
  ASSERT_FALSE(error.has_value()) << error->description;
  EXPECT_TRUE(button->isHighlighted());
  EXPECT_EQ(taps, 0);
  error = host.runScript("touch-up 60 32\n");
  ASSERT_FALSE(error.has_value()) << error->description;
  EXPECT_FALSE(button->isHighlighted());
  EXPECT_EQ(taps, 1);
}

TEST_F(HeadlessHostTouchScriptTest, TouchLinesNeedTwoNumbers) {
  for (std::string command : {"touch-down", "touch-move", "touch-up"}) {
    // One number is missing, so the line must fail before any touch reaches the button.
    auto error = host.runScript(command + " 1\n");
    ASSERT_TRUE(error.has_value()) << command;
    EXPECT_NE(error->description.find("line 1: " + command + " needs X Y"), std::string::npos)
        << error->description;
  }
  EXPECT_EQ(taps, 0);
}

}  // namespace
}  // namespace ui
