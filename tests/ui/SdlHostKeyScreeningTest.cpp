// The window host offers each key to the screen readers before the window sees what it makes: the
// text of a key waits for the verdict, reaches the field when the key was not consumed, and never
// when it was; the key's own press and release reach the window's key path the same way, in order.
#include <cstdio>
#include <functional>
#include <string>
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

// A view with the focus that writes down every key it hears.
class KeyRecorder : public View {
 public:
  KeyRecorder() : View(Rect(0, 50, 320, 40)) { setFocusPolicy(FocusPolicy::Both); }
  bool keyDown(const KeyEvent& event) override { return record("down ", event); }
  bool keyUp(const KeyEvent& event) override { return record("up ", event); }
  std::vector<std::string> heard;

 private:
  bool record(const std::string& what, const KeyEvent& event) {
    heard.push_back(what + (event.key == Key::Character ? std::string(1, char(event.character))
                                                        : std::string(keyName(event.key))));
    return true;
  }
};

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

  // The X server reports the key `keysym` going down or up; then SDL's key event follows.
  void key(KeySym keysym, bool pressed, SDL_Keycode sym, SDL_Scancode scancode) {
    SDL_SysWMmsg message{};
    SDL_VERSION(&message.version);
    message.subsystem = SDL_SYSWM_X11;
    XEvent& x = message.msg.x11.event;
    x.xkey.type = pressed ? KeyPress : KeyRelease;
    x.xkey.display = display_;
    x.xkey.keycode = XKeysymToKeycode(display_, keysym);
    SDL_Event raw{};
    raw.type = SDL_SYSWMEVENT;
    raw.syswm.msg = &message;
    host_->handleEvent(raw);
    SDL_Event made{};
    made.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    made.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    made.key.keysym.sym = sym;
    made.key.keysym.scancode = scancode;
    host_->handleEvent(made);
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

namespace ui {
namespace {

TEST_F(SdlHostKeyScreeningTest, KeysReachTheFocusedViewPressAndReleaseInOrderUnlessConsumed) {
  auto recorder = std::make_shared<KeyRecorder>();
  window_->addSubview(recorder);
  ASSERT_TRUE(recorder->becomeFirstResponder());
  key(XK_Left, true, SDLK_LEFT, SDL_SCANCODE_LEFT);
  key(XK_Left, false, SDLK_LEFT, SDL_SCANCODE_LEFT);
  key(XK_KP_Add, true, SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS);  // a screen reader's command key
  key(XK_KP_Add, false, SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS);
  key(XK_Tab, true, SDLK_TAB, SDL_SCANCODE_TAB);
  key(XK_Tab, false, SDLK_TAB, SDL_SCANCODE_TAB);
  ASSERT_EQ(asked_.size(), 1u);  // one key offered at a time
  EXPECT_TRUE(recorder->heard.empty()) << "held until the verdict";
  // The press of Left is the screen readers' to leave; its release waits for its own verdict.
  verdicts_[0](false);
  EXPECT_EQ(recorder->heard, (std::vector<std::string>{"down Left"}));
  // Each verdict lets the next key be offered.
  size_t next = 1;
  for (bool consumed : {false, true, true, false, false}) {
    ASSERT_EQ(verdicts_.size(), next + 1);
    verdicts_[next++](consumed);
  }
  ASSERT_EQ(asked_.size(), 6u);
  EXPECT_EQ(asked_[1].pressed, false);
  EXPECT_EQ(recorder->heard,
            (std::vector<std::string>{"down Left", "up Left", "down Tab", "up Tab"}));
}

}  // namespace
}  // namespace ui
