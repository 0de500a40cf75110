// What the window host does with SDL's events (on SDL's display-less driver): text input and an
// input method's composition reach the window's text responder, Escape ends editing, and the
// window's focus and minimising make it active or not.
#include "ui/SdlWindowHost.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ScopedEnvironment.h"
#include "support/VirtualTimeTest.h"
#include "ui/TextField.h"
#include "ui/Window.h"

namespace ui {
namespace {

class SdlWindowHostTest : public testsupport::VirtualTimeTest {
 protected:
  // The driver is chosen before the host is created, because SDL reads SDL_VIDEODRIVER when its
  // video starts. The field is the window's default text responder, so typed text finds it without
  // a click or an explicit focus. The assertion stops a failed creation before `*host` is read.
  void SetUp() override {
    VirtualTimeTest::SetUp();
    environment_.set("SDL_VIDEODRIVER", "dummy");
    window_->addSubview(field_);
    window_->setDefaultTextResponder(field_);
    auto host = SdlWindowHost::create(window_, "Zub test");
    ASSERT_TRUE(host) << host.error().toString();
    host_ = *host;
  }
  // Undoes SetUp in reverse: the host goes before the base class ends its part.
  void TearDown() override {
    host_.reset();
    VirtualTimeTest::TearDown();
  }
  // SDL keeps typed and composed text in different members of the event union, so the type picks
  // which one is filled. The event starts zeroed and the copy leaves out the last byte, so the
  // text stays terminated even when a long value is cut.
  static SDL_Event text(Uint32 type, const char* value) {
    SDL_Event event{};
    event.type = type;
    if (type == SDL_TEXTINPUT) {
      std::strncpy(event.text.text, value, sizeof event.text.text - 1);
    } else {
      std::strncpy(event.edit.text, value, sizeof event.edit.text - 1);
    }
    return event;
  }
  static SDL_Event key(SDL_Keycode code) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = code;
    return event;
  }
  static SDL_Event windowEvent(SDL_WindowEventID id) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = id;
    return event;
  }

  testsupport::ScopedEnvironment environment_;
  std::shared_ptr<Window> window_ = std::make_shared<Window>();
  std::shared_ptr<TextField> field_ = std::make_shared<TextField>(Rect(80, 520, 236, 45));
  std::shared_ptr<SdlWindowHost> host_;
};

TEST_F(SdlWindowHostTest, TextInputAndCompositionsReachTheFieldAndEscapeEndsEditing) {
  host_->handleEvent(text(SDL_TEXTINPUT, "\xC3\xA9"));  // "é" from a dead key
  EXPECT_TRUE(field_->isEditing());
  host_->handleEvent(text(SDL_TEXTEDITING, "\xE3\x81\x8B"));  // "か", being composed
  EXPECT_EQ(field_->markedText(), "\xE3\x81\x8B");
  // Committed text takes the place of the composition: the field reads "é日本語", with no "か" left in
  // it, and the marked text is empty again.
  host_->handleEvent(text(SDL_TEXTINPUT, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"));  // "日本語"
  EXPECT_EQ(field_->text(), "\xC3\xA9\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
  EXPECT_EQ(field_->markedText(), "");
  // Backspace removes a whole character, here the three UTF-8 bytes of "語", not one byte.
  host_->handleEvent(key(SDLK_BACKSPACE));
  EXPECT_EQ(field_->text(), "\xC3\xA9\xE6\x97\xA5\xE6\x9C\xAC");
  host_->handleEvent(key(SDLK_ESCAPE));
  EXPECT_FALSE(field_->isEditing());
}

TEST_F(SdlWindowHostTest, FocusAndMinimisingMakeTheWindowActiveOrNot) {
  std::vector<bool> changes;
  host_->setActivityHandler([&](bool active) { changes.push_back(active); });
  ASSERT_TRUE(host_->isActive()) << "it opens in front";
  struct Step {
    SDL_WindowEventID event;
    bool active;
  };
  // The order matters, as each step starts from the state the one before it left. RESTORED makes
  // the window active after MINIMIZED, but not after FOCUS_LOST.
  const Step steps[] = {
      {SDL_WINDOWEVENT_FOCUS_LOST, false}, {SDL_WINDOWEVENT_FOCUS_LOST, false},
      {SDL_WINDOWEVENT_FOCUS_GAINED, true}, {SDL_WINDOWEVENT_MINIMIZED, false},
      {SDL_WINDOWEVENT_RESTORED, true},     {SDL_WINDOWEVENT_FOCUS_LOST, false},
      {SDL_WINDOWEVENT_RESTORED, false},  // not minimised: restoring changes nothing
      {SDL_WINDOWEVENT_FOCUS_GAINED, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.event);
    host_->handleEvent(windowEvent(step.event));
    EXPECT_EQ(host_->isActive(), step.active);
  }
  // Eight steps make six changes: the second FOCUS_LOST and the last RESTORED leave the state as
  // it was, so the handler must not hear them.
  EXPECT_EQ(changes, (std::vector<bool>{false, true, false, true, false, true}));
}

}  // namespace
}  // namespace ui
