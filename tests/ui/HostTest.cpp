#include <gtest/gtest.h>

#include <vector>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "ui/Button.h"
#include "ui/HeadlessHost.h"
#include "ui/ScrollView.h"
#include "ui/SdlWindowHost.h"
#include "ui/TextField.h"

namespace ui {
namespace {

class EchoField : public View {
 public:
  using View::View;
  bool canBecomeFirstResponder() const override { return true; }
  void insertText(const std::string& t) override { text += t; }
  void deleteBackward() override {
    if (!text.empty()) text.pop_back();
  }
  std::string text;
};

class HeadlessHostTest : public testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<platform::VirtualClock>();
    platform::Clock::setCurrent(clock);
    window->setBackgroundColor(Color::white());
    button->setFrame(Rect(10, 10, 100, 44));
    button->setBackgroundImage(nullptr, ControlStateNormal);
    button->setBackgroundColor(Color::rgba(1, 0, 0));
    button->addTarget([this](Control&, const Event*) { ++taps; }, ControlEventTouchUpInside);
    field->setFrame(Rect(0, 100, 320, 40));
    window->addSubview(button);
    window->addSubview(field);
    field->becomeFirstResponder();
  }
  void TearDown() override { platform::Clock::setCurrent(nullptr); }

  std::shared_ptr<platform::VirtualClock> clock;
  std::shared_ptr<Window> window = std::make_shared<Window>();
  std::shared_ptr<Button> button = Button::buttonWithType(ButtonType::Custom);
  std::shared_ptr<EchoField> field = std::make_shared<EchoField>();
  HeadlessHost host{window};
  testsupport::TempDir dir;
  int taps = 0;
};

TEST_F(HeadlessHostTest, ScriptDrivesInputTimeAndScreenshots) {
  bool later = false;
  platform::RunLoop::main().postAfter(5, [&] { later = true; });
  auto shot = dir / "screen.png";
  auto error = host.runScript(
      "# a comment\n"
      "tap 50 30\n"
      "\n"
      "drag 50 30 300 500\n"
      "type hello world\n"
      "backspace\n"
      "return\n"
      "wait 5\n"
      "screenshot " +
      shot.string() + "\n");
  ASSERT_FALSE(error.has_value()) << error->description;
  EXPECT_EQ(taps, 1);  // the drag ended far outside
  EXPECT_EQ(field->text, "hello worl\n");
  EXPECT_TRUE(later);
  auto image = Image::fromFile(shot);
  ASSERT_TRUE(image.ok()) << image.error().description;
  EXPECT_EQ((*image)->pixelWidth(), 640);
  EXPECT_EQ((*image)->pixelHeight(), 1136);
  EXPECT_EQ((*image)->pixelAt(40, 40), 0xFFFF0000u);
  EXPECT_EQ((*image)->pixelAt(600, 40), 0xFFFFFFFFu);
}

TEST_F(HeadlessHostTest, BadLinesStopTheScriptAndNameTheLine) {
  struct Case {
    std::string script;
    std::string message;
  } cases[] = {
      {"tap 1\n", "line 1: tap needs X Y"},
      {"tap 50 30\ntap x y\n", "line 2: tap needs X Y"},
      {"tap 1 2 3\n", "line 1: tap needs X Y"},
      {"drag 1 2 3\n", "line 1: drag needs X1 Y1 X2 Y2"},
      {"wait -1\n", "line 1: wait needs a number of seconds up to a day"},
      {"wait nan\n", "line 1: wait needs a number of seconds up to a day"},
      {"wait-loaded\n", "line 1: wait-loaded needs a number of seconds up to a day"},
      {"wait-spoken -2\n", "line 1: wait-spoken needs a number of seconds up to a day"},
      {"fly 1 2\n", "line 1: unknown command \"fly\""},
      {"screenshot\n", "line 1: screenshot needs a file name"},
      {"# none\n\ntap-label Nobody here\n", "line 3: no visible view labelled \"Nobody here\""},
      {"tap-label  \n", "line 1: tap-label needs a label"},
  };
  for (const auto& c : cases) {
    auto error = host.runScript(c.script);
    ASSERT_TRUE(error.has_value()) << c.script;
    EXPECT_NE(error->description.find(c.message), std::string::npos) << error->description;
  }
  EXPECT_EQ(taps, 1);  // the good line before the bad one ran
  EXPECT_TRUE(host.runScriptFile(dir / "missing.txt").has_value());
  EXPECT_TRUE(host.screenshot(dir / "no" / "such" / "dir.png").has_value());
}

// A view whose content arrives when the test says.
class Arriving : public View {
 public:
  using View::View;
  bool isLoadingContent() const override { return loading; }
  bool loading = true;
};

TEST_F(HeadlessHostTest, WaitLoadedWaitsForShownContentUpToItsLimit) {
  auto page = std::make_shared<Arriving>(Rect(0, 200, 320, 200));
  window->addSubview(page);
  platform::RunLoop::main().postAfter(2, [&] { page->loading = false; });
  double start = clock->now();
  ASSERT_FALSE(host.runScript("wait-loaded 30\n").has_value());
  EXPECT_DOUBLE_EQ(clock->now() - start, 2 + HeadlessHost::kSettleSeconds) << "not a moment more";

  // Content that never arrives holds the script only as long as the line says.
  page->loading = true;
  start = clock->now();
  EXPECT_FALSE(host.waitUntilLoaded(5));
  EXPECT_DOUBLE_EQ(clock->now() - start, 5 + HeadlessHost::kSettleSeconds);

  // Hidden content is nothing to wait for.
  page->setHidden(true);
  EXPECT_FALSE(host.isLoadingContent());
  EXPECT_TRUE(host.waitUntilLoaded(5));
}

// A view that makes its content view when it is laid out, as a table makes the rows it shows.
class MadeOnLayout : public View {
 public:
  using View::View;
  void layoutSubviews() override {
    View::layoutSubviews();
    if (!made) {
      made = std::make_shared<Arriving>(Rect(0, 0, 100, 50));
      addSubview(made);
    }
  }
  std::shared_ptr<Arriving> made;
};

TEST_F(HeadlessHostTest, WaitLoadedWaitsForWhatTheChecksSayIsOnItsWay) {
  auto& loop = platform::RunLoop::main();
  // The screen awaits an answer: asked on the next turn of the loop (as a tapped link's question
  // is), answered 3 s later.
  bool awaited = false;
  host.addLoadingCheck([&] { return awaited; });
  loop.post([&] {
    awaited = true;
    loop.postAfter(3, [&] { awaited = false; });
  });
  double start = clock->now();
  ASSERT_FALSE(host.runScript("wait-loaded 30\n").has_value());
  EXPECT_DOUBLE_EQ(clock->now() - start, 3 + HeadlessHost::kSettleSeconds);

  // A picture another object loads into a shown view, until 2 s from now; a hidden view's is
  // nothing to wait for.
  auto picture = std::make_shared<View>(Rect(0, 200, 60, 60));
  auto hidden = std::make_shared<View>(Rect(100, 200, 60, 60));
  hidden->setHidden(true);
  window->addSubview(picture);
  window->addSubview(hidden);
  std::set<const View*> loading = {picture.get(), hidden.get()};
  host.addViewLoadingCheck([&](const View& view) { return loading.count(&view) > 0; });
  EXPECT_TRUE(host.isLoadingContent());
  loop.postAfter(2, [&] { loading.erase(picture.get()); });
  start = clock->now();
  EXPECT_TRUE(host.waitUntilLoaded(30));
  EXPECT_DOUBLE_EQ(clock->now() - start, 2 + HeadlessHost::kSettleSeconds);

  // Content made when the window is laid out is looked at: the window is laid out first.
  auto table = std::make_shared<MadeOnLayout>(Rect(0, 300, 320, 100));
  window->addSubview(table);
  table->setNeedsLayout();
  EXPECT_TRUE(host.isLoadingContent());
  ASSERT_TRUE(table->made);
  loop.postAfter(1, [&] { table->made->loading = false; });

  // Content that begins to arrive while the last paint settles is waited for too.
  auto late = std::make_shared<Arriving>(Rect(0, 420, 100, 50));
  late->loading = false;
  window->addSubview(late);
  loop.postAfter(1.1, [&] { late->loading = true; });
  loop.postAfter(4, [&] { late->loading = false; });
  start = clock->now();
  EXPECT_TRUE(host.waitUntilLoaded(30));
  EXPECT_DOUBLE_EQ(clock->now() - start, 4 + HeadlessHost::kSettleSeconds);
}

TEST_F(HeadlessHostTest, WaitSpokenWaitsUntilNothingIsSpokenUpToItsLimit) {
  auto& loop = platform::RunLoop::main();
  bool speaking = false;
  host.addSpeakingCheck([&] { return speaking; });
  double start = clock->now();
  ASSERT_FALSE(host.runScript("wait-spoken 30\n").has_value());
  EXPECT_DOUBLE_EQ(clock->now() - start, 0) << "nothing was being spoken";

  // The answer handed to speech on the next turn of the loop, its playback 4 s long.
  loop.post([&] {
    speaking = true;
    loop.postAfter(4, [&] { speaking = false; });
  });
  start = clock->now();
  ASSERT_FALSE(host.runScript("wait-spoken 30\n").has_value());
  EXPECT_DOUBLE_EQ(clock->now() - start, 4);

  // Speech that never ends holds the script only as long as the line says.
  speaking = true;
  start = clock->now();
  EXPECT_FALSE(host.waitUntilSpoken(5));
  EXPECT_DOUBLE_EQ(clock->now() - start, 5);
}

TEST_F(HeadlessHostTest, TapLabelTapsTheCentreOfTheVisibleLabelledView) {
  // Inside a moved container, so that the centre must be taken to window coordinates.
  auto container = std::make_shared<View>(Rect(0, 300, 320, 100));
  window->addSubview(container);
  container->addSubview(button);
  button->setAccessibilityLabel("Ask Zub");
  auto decoy = Button::buttonWithType(ButtonType::Custom);
  decoy->setFrame(Rect(0, 0, 320, 568));
  decoy->setAccessibilityLabel("Ask Zub");
  decoy->setHidden(true);
  int decoyTaps = 0;
  decoy->addTarget([&](Control&, const Event*) { ++decoyTaps; }, ControlEventTouchUpInside);
  window->insertSubview(decoy, 0);

  auto error = host.runScript("tap-label Ask Zub\ntap-label Ask Zub \r\n");
  ASSERT_FALSE(error.has_value()) << error->description;
  EXPECT_EQ(taps, 2);
  EXPECT_FALSE(host.tapLabel("Ask Zub").has_value());
  EXPECT_EQ(taps, 3);
  EXPECT_EQ(decoyTaps, 0);

  // A view moved off the screen cannot be tapped.
  container->setFrame(Rect(0, 600, 320, 100));
  error = host.tapLabel("Ask Zub");
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->description.find("outside the window"), std::string::npos);
  EXPECT_EQ(taps, 3);
}

// Each command the host lists is one its scripts understand (a line without its arguments is
// refused for them, never as an unknown command).
TEST_F(HeadlessHostTest, EveryListedCommandIsUnderstood) {
  for (std::string_view command : HeadlessHost::kScriptCommands) {
    SCOPED_TRACE(command);
    std::string argument = command == "screenshot" ? (dir / "listed.png").string() : "?";
    auto error = host.runScript(std::string(command) + " " + argument + "\n");
    if (error) {
      EXPECT_EQ(error->description.find("unknown command"), std::string::npos);
    }
  }
  auto error = host.runScript("hover 1 2\n");
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->description.find("unknown command"), std::string::npos);
}

// The tap of tap-label goes to what is on top at the view's centre: a labelled view under another
// one (a screen laid over it) is an error, as an unknown label is, and nothing is tapped. A view
// inside the labelled one, or one around it that takes its touches, is no cover.
TEST_F(HeadlessHostTest, TapLabelRefusesAViewCoveredByAnother) {
  button->setAccessibilityLabel("Ask Zub");
  auto inside = std::make_shared<View>(Rect(40, 10, 20, 20));  // a view of the button's own
  button->addSubview(inside);
  auto caption = std::make_shared<View>(Rect(0, 0, 100, 44));  // a label on a touchable card
  caption->setAccessibilityLabel("Caption");
  caption->setUserInteractionEnabled(false);
  int cardTaps = 0;
  auto card = Button::buttonWithType(ButtonType::Custom);
  card->setFrame(Rect(150, 10, 100, 44));
  card->addTarget([&](Control&, const Event*) { ++cardTaps; }, ControlEventTouchUpInside);
  card->addSubview(caption);
  window->addSubview(card);
  ASSERT_FALSE(host.tapLabel("Ask Zub").has_value());
  ASSERT_FALSE(host.tapLabel("Caption").has_value());
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(cardTaps, 1);

  auto cover = std::make_shared<View>(Rect(0, 0, 320, 568));
  cover->setAccessibilityLabel("Tutorial");
  window->addSubview(cover);
  for (const char* label : {"Ask Zub", "Caption"}) {
    SCOPED_TRACE(label);
    auto error = host.runScript(std::string("tap-label ") + label + "\n");
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->description.find("line 1: the view labelled \"" + std::string(label) +
                                      "\" is covered by the view labelled \"Tutorial\""),
              std::string::npos)
        << error->description;
  }
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(cardTaps, 1);

  // A cover that takes no touches lets the tap through: the view is not covered for a finger.
  cover->setUserInteractionEnabled(false);
  EXPECT_FALSE(host.tapLabel("Ask Zub").has_value());
  EXPECT_EQ(taps, 2);
}

// Without a display, opening the window fails cleanly so that the caller can run headless.
TEST(SdlHostNoDisplayTest, CreateFailsWithoutADisplay) {
  const char* drivers[] = {nullptr, "x11", "wayland", "no-such-driver"};
  for (const char* driver : drivers) {
    SCOPED_TRACE(driver ? driver : "SDL's choice");
    testsupport::ScopedEnvironment environment;
    environment.unset("DISPLAY");
    environment.unset("WAYLAND_DISPLAY");
    if (driver) {
      environment.set("SDL_VIDEODRIVER", driver);
    } else {
      environment.unset("SDL_VIDEODRIVER");
    }
    auto window = std::make_shared<Window>();
    auto created = SdlWindowHost::create(window, "test");
    if (created.ok()) {
      // SDL's off-screen stand-ins are no display; anything else is one reached some other way.
      std::string used = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
      EXPECT_TRUE(used != "offscreen" && used != "dummy") << "opened on " << used;
      GTEST_SKIP() << "a display is reachable without DISPLAY (" << used << ")";
    }
    EXPECT_NE(created.error().description.find("no display"), std::string::npos)
        << created.error().description;
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  }
}

// The window host runs only where SDL can open a window (the dummy driver does, off screen).
class SdlHostTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    auto created = SdlWindowHost::create(window, "test");
    if (!created.ok()) GTEST_SKIP() << created.error().description;
    host = *created;
  }
  void TearDown() override { host.reset(); }
  std::shared_ptr<Window> window = std::make_shared<Window>();
  std::shared_ptr<SdlWindowHost> host;
};

TEST_F(SdlHostTest, LoopSleepsInSdlAndWakesForPostsFromOtherThreadsAndEvents) {
  host->attachToRunLoop();
  std::atomic<bool> posted{false};
  std::thread poster([&] { platform::RunLoop::main().post([&] { posted = true; }); });
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return posted.load(); }, 30));
  poster.join();

  // A mouse click arrives as a touch in points.
  auto button = Button::buttonWithType(ButtonType::Custom);
  button->setFrame(Rect(0, 0, 320, 568));
  int taps = 0;
  button->addTarget([&](Control&, const Event*) { ++taps; }, ControlEventTouchUpInside);
  window->addSubview(button);
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 10;
    e.button.y = 10;
    SDL_PushEvent(&e);
  }
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return taps == 1; }, 30));
  EXPECT_FALSE(window->needsRedraw());  // drawn after the change

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  platform::RunLoop::main().post([] {});
  host->run();  // returns at once: the quit event stops the loop
  host->detachFromRunLoop();
}

TEST_F(SdlHostTest, WheelScrollsAndKeysTypeIntoTheFocusedField) {
  auto scroll = std::make_shared<ScrollView>(window->bounds());
  scroll->setContentSize({320, 5000});
  window->addSubview(scroll);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = -2;  // two notches towards the user: the content moves up
  host->handleEvent(wheel);
  double down = scroll->contentOffset().y;
  EXPECT_GT(down, 0);
  wheel.wheel.y = 1;
  host->handleEvent(wheel);
  EXPECT_NEAR(scroll->contentOffset().y, down / 2, 1e-9);

  auto field = std::make_shared<TextField>(Rect(0, 0, 320, 40));
  int returns = 0;
  field->addTarget([&](Control&, const Event*) { ++returns; }, ControlEventEditingDidEndOnExit);
  window->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::snprintf(text.text.text, sizeof(text.text.text), "%s", "why?");
  host->handleEvent(text);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_BACKSPACE;
  host->handleEvent(key);
  EXPECT_EQ(field->text(), "why");
  key.key.keysym.sym = SDLK_RETURN;
  host->handleEvent(key);
  EXPECT_EQ(returns, 1);
  EXPECT_FALSE(field->isFirstResponder());
}

// Text with nothing focused starts editing the default text responder; an input method's
// composition shows until its text arrives whole; Escape ends editing.
TEST_F(SdlHostTest, TextInputAndCompositionsReachTheFieldAndEscapeEndsEditing) {
  auto field = std::make_shared<TextField>(Rect(80, 520, 236, 45));
  window->addSubview(field);
  window->setDefaultTextResponder(field);
  auto event = [](Uint32 type, const char* value) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_TEXTINPUT) {
      std::snprintf(e.text.text, sizeof e.text.text, "%s", value);
    } else {
      std::snprintf(e.edit.text, sizeof e.edit.text, "%s", value);
    }
    return e;
  };
  host->handleEvent(event(SDL_TEXTINPUT, "\xC3\xA9"));  // "é", from a dead key
  EXPECT_TRUE(field->isEditing());
  host->handleEvent(event(SDL_TEXTEDITING, "\xE3\x81\x8B"));  // "か", being composed
  EXPECT_EQ(field->markedText(), "\xE3\x81\x8B");
  host->handleEvent(event(SDL_TEXTINPUT, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"));  // "日本語"
  EXPECT_EQ(field->text(), "\xC3\xA9\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
  EXPECT_EQ(field->markedText(), "");
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_ESCAPE;
  host->handleEvent(key);
  EXPECT_FALSE(field->isEditing());
}

TEST_F(SdlHostTest, FocusAndMinimisingMakeTheWindowActiveOrNot) {
  std::vector<bool> changes;
  host->setActivityHandler([&](bool active) { changes.push_back(active); });
  ASSERT_TRUE(host->isActive()) << "it opens in front";
  struct Step {
    SDL_WindowEventID event;
    bool active;
  };
  const Step steps[] = {
      {SDL_WINDOWEVENT_FOCUS_LOST, false},  {SDL_WINDOWEVENT_FOCUS_LOST, false},
      {SDL_WINDOWEVENT_FOCUS_GAINED, true}, {SDL_WINDOWEVENT_MINIMIZED, false},
      {SDL_WINDOWEVENT_RESTORED, true},     {SDL_WINDOWEVENT_FOCUS_LOST, false},
      {SDL_WINDOWEVENT_RESTORED, false},  // not minimised: restoring changes nothing
      {SDL_WINDOWEVENT_FOCUS_GAINED, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.event);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = step.event;
    host->handleEvent(e);
    EXPECT_EQ(host->isActive(), step.active);
  }
  EXPECT_EQ(changes, (std::vector<bool>{false, true, false, true, false, true}));
}

}  // namespace
}  // namespace ui
