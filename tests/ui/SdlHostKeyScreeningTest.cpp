// The window host offers each key to the screen readers before the window sees what it makes: the
// text of a key waits for the verdict, reaches the field when the key was not consumed, and never
// when it was.
#include <cstdio>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "support/XvfbDisplay.h"
#include "ui/SdlWindowHost.h"
#include "ui/TextField.h"
#include "ui/Window.h"
// Last, as Xlib's macros (Bool, None) would replace names in the headers above.
#include <SDL_syswm.h>
#include <X11/keysym.h>

namespace ui {
namespace {

class SdlHostKeyScreeningTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto& server = testsupport::XvfbDisplay::shared();
    if (!server.ok()) GTEST_SKIP() << server.error();
    // The keys' own display, for Xlib's lookups; the window itself is SDL's off-screen one.
    display_ = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display_, nullptr);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    auto created = SdlWindowHost::create(window_, "test");
    if (!created.ok()) GTEST_SKIP() << created.error().description;
    host_ = *created;
    field_ = std::make_shared<TextField>(Rect(0, 0, 320, 40));
    window_->addSubview(field_);
    ASSERT_TRUE(field_->becomeFirstResponder());
    host_->setKeyScreener([this](const AccessibleKeyEvent& key, auto verdict) {
      asked_.push_back(key);
      verdicts_.push_back(std::move(verdict));
    });
  }
  void TearDown() override {
    host_.reset();
    if (display_) XCloseDisplay(display_);
  }

  // The X server reports the key `keysym`; then SDL's text event for `text` follows.
  void type(KeySym keysym, const char* text) {
    SDL_SysWMmsg message{};
    SDL_VERSION(&message.version);
    message.subsystem = SDL_SYSWM_X11;
    XEvent& x = message.msg.x11.event;
    x.xkey.type = KeyPress;
    x.xkey.display = display_;
    x.xkey.keycode = XKeysymToKeycode(display_, keysym);
    SDL_Event raw{};
    raw.type = SDL_SYSWMEVENT;
    raw.syswm.msg = &message;
    host_->handleEvent(raw);
    if (text) {
      SDL_Event typed{};
      typed.type = SDL_TEXTINPUT;
      std::snprintf(typed.text.text, sizeof typed.text.text, "%s", text);
      host_->handleEvent(typed);
    }
  }

  Display* display_ = nullptr;
  std::shared_ptr<Window> window_ = std::make_shared<Window>();
  std::shared_ptr<SdlWindowHost> host_;
  std::shared_ptr<TextField> field_;
  std::vector<AccessibleKeyEvent> asked_;
  std::vector<std::function<void(bool)>> verdicts_;
};

TEST_F(SdlHostKeyScreeningTest, TextWaitsForTheVerdictAndAConsumedKeyTypesNothing) {
  type(XK_a, "a");
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].keysym, static_cast<uint32_t>(XK_a));
  EXPECT_EQ(asked_[0].text, "a");
  EXPECT_EQ(field_->text(), "");  // held
  type(XK_b, "b");
  verdicts_[0](false);
  EXPECT_EQ(field_->text(), "a");  // b still waits for its own verdict
  type(XK_KP_Add, "+");            // a screen reader's command key
  verdicts_[1](false);
  verdicts_[2](true);
  EXPECT_EQ(field_->text(), "ab");
  type(XK_c, "c");
  verdicts_[3](false);
  EXPECT_EQ(field_->text(), "abc");
  EXPECT_EQ(asked_.size(), 4u);
}

TEST_F(SdlHostKeyScreeningTest, WithoutAScreenerKeysGoStraightToTheWindow) {
  host_->setKeyScreener(nullptr);
  type(XK_a, "a");
  EXPECT_EQ(field_->text(), "a");
  EXPECT_TRUE(asked_.empty());
}

}  // namespace
}  // namespace ui
