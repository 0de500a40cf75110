// The window system's key events as screen readers are told them, on a server of the test's own.
#include "ui/X11KeyEvents.h"

#include <gtest/gtest.h>
// After GoogleTest, whose names Xlib's macros (Bool, None) would replace.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "support/XvfbDisplay.h"

namespace ui {
namespace {

TEST(X11KeyEventsTest, KeysCarryKeysymKeycodeModifiersAndText) {
  const auto& server = testsupport::XvfbDisplay::shared();
  if (!server.ok()) GTEST_SKIP() << server.error();
  Display* display = XOpenDisplay(server.name().c_str());
  ASSERT_NE(display, nullptr);

  struct Case {
    KeySym pressed;  // the key's unshifted keysym
    unsigned state;
    int type;
    KeySym keysym;
    const char* text;
    bool isText;
  };
  const Case cases[] = {
      {XK_a, 0, KeyPress, XK_a, "a", true},
      {XK_a, ShiftMask, KeyPress, XK_A, "A", true},
      {XK_a, 0, KeyRelease, XK_a, "a", true},
      {XK_5, 0, KeyPress, XK_5, "5", true},
      {XK_space, 0, KeyPress, XK_space, " ", true},
      // Keys that type nothing are told by their keysym's name.
      {XK_Tab, 0, KeyPress, XK_Tab, "Tab", false},
      {XK_Insert, 0, KeyPress, XK_Insert, "Insert", false},
      {XK_KP_Add, 0, KeyPress, XK_KP_Add, "KP_Add", false},
      {XK_Return, 0, KeyPress, XK_Return, "Return", false},
      // With Control or Alt a letter is a command, not text.
      {XK_a, ControlMask, KeyPress, XK_a, "a", false},
      {XK_h, Mod1Mask, KeyPress, XK_h, "h", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(XKeysymToString(c.pressed));
    XEvent event{};
    event.xkey.type = c.type;
    event.xkey.display = display;
    event.xkey.window = DefaultRootWindow(display);
    event.xkey.keycode = XKeysymToKeycode(display, c.pressed);
    ASSERT_NE(event.xkey.keycode, 0u);
    event.xkey.state = c.state;
    event.xkey.time = 123456;
    auto key = X11KeyEvents::fromXEvent(event);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->pressed, c.type == KeyPress);
    EXPECT_EQ(key->keysym, c.keysym);
    EXPECT_EQ(key->keycode, event.xkey.keycode);
    EXPECT_EQ(key->modifiers, c.state);
    EXPECT_EQ(key->timestamp, 123456u);
    EXPECT_EQ(key->text, c.text);
    EXPECT_EQ(key->isText, c.isText);
  }

  XEvent motion{};
  motion.type = MotionNotify;
  EXPECT_FALSE(X11KeyEvents::fromXEvent(motion).has_value());
  XCloseDisplay(display);
}

}  // namespace
}  // namespace ui
