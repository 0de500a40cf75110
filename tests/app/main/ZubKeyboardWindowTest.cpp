// The keyboard in a real window: Zub on a virtual display (Xvfb), in a desktop session of the
// test's own, driven by the X server's own keyboard, mouse and selections (xdotool and xclip) as a
// person drives it. The web search the conversation offers is served by the test
// (ZUB_SEARCH_URL), so that what a search asks for and what a page sends back say what reached Zub
// and the page; what Zub shows is read from the accessibility bus, as a screen reader reads it:
//  - a question edited with the caret keys is asked as edited, a question pasted from the
//    clipboard with Ctrl+V and one pasted from the primary selection with a middle click are asked;
//  - on a page, the same keys edit its form field; Return closes its alert once, and Escape
//    refuses its confirmation;
//  - the search offer, once it shows, gets the web engine ready before it is clicked, and the
//    page it opens takes the web process readied.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/ZubRunSupport.h"
#include "app/models/ZubAnswer.h"
#include "support/PrivateDesktopSession.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "support/XvfbDisplay.h"
#include "webkit/EngineProcesses.h"

namespace {

using testsupport::RecordedRequest;
using testsupport::ShowingObject;

// Hang guard: passing steps take a second or two.
constexpr double kLimit = 60;

// The search page and the page its form leads to: a field at the top, and two boxes that open an
// alert and a confirmation. Nothing on it takes a key by itself (no field has the focus when it
// loads, the boxes are no buttons): a key that reached the page before or behind a dialog changes
// nothing. The page reports through requests to /log.
const char* const kPage = R"html(<!doctype html>
<html><head><meta name="viewport" content="width=device-width"><title>Search</title>
<style>body{margin:0;font:18px sans-serif;background:#f4f4f4}
#q{position:absolute;left:10px;top:10px;width:290px;height:50px;font-size:20px;box-sizing:border-box}
.spot{position:absolute;left:10px;width:290px;height:80px;background:#cde;text-align:center;line-height:80px}</style></head>
<body onload="fetch('/log?e=loaded')">
<form action="/result" method="get"><input name="q" id="q" onfocus="fetch('/log?e=focus')"></form>
<div class="spot" style="top:100px" onclick="alert('Hello from the page'); fetch('/log?e=alert-closed')">Alert</div>
<div class="spot" style="top:280px" onclick="fetch('/log?e=confirm-'+confirm('Sure?'))">Confirm</div>
</body></html>)html";

// Places on the screen, in points: the query field, the search offer under the answer to the
// first question asked, and the page's field and boxes (the page starts 64 points down, under the
// status and navigation bars).
constexpr double kFieldX = 198, kFieldY = 543;
constexpr double kSearchX = 160, kFirstSearchY = 303;
constexpr double kPageTop = 64;

int run(const std::string& display, const std::string& command) {
  std::string line = "export DISPLAY=" + display + "; " + command;
  int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Text quoted for the shell.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The showing object of `role` named `name`, or nullptr.
const ShowingObject* find(const std::vector<ShowingObject>& objects, const std::string& role,
                          const std::string& name) {
  auto found = std::find_if(objects.begin(), objects.end(), [&](const ShowingObject& object) {
    return object.role == role && object.name == name;
  });
  return found == objects.end() ? nullptr : &*found;
}

// Whether `condition` comes to hold within kLimit, looked at ten times a second.
bool eventually(const std::function<bool()>& condition) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(kLimit);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

size_t countTarget(const std::vector<RecordedRequest>& requests, const std::string& target) {
  return static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                           [&](const auto& r) { return r.target == target; }));
}

class ZubKeyboardWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v xdotool >/dev/null && command -v xclip >/dev/null") != 0) {
      GTEST_SKIP() << "xdotool or xclip is missing (scripts/setup installs them)";
    }
    const auto& display = testsupport::XvfbDisplay::shared();
    ASSERT_TRUE(display.ok()) << display.error();
    display_ = display.name();
    server_.setHandler([](const RecordedRequest&) {
      testsupport::ScriptedReply reply;
      reply.contentType = "text/html; charset=utf-8";
      reply.body = kPage;
      return reply;
    });
    ASSERT_TRUE(server_.start());
    session_ = std::make_unique<testsupport::PrivateDesktopSession>(display_);
    ASSERT_TRUE(session_->ok()) << session_->error();
    auto environment = session_->environment();
    environment.insert(environment.end(), {{"ZUB_AUDIO_OUTPUT", "null"},
                                           {"ZUB_SEARCH_URL", server_.url("/")},
                                           {"ASAN_OPTIONS", "detect_leaks=0"}});
    // The display's libraries, which SDL loads and unloads again, keep a few allocations that
    // the leak checker can no longer name; runs without a window keep checking.
    zub_ = std::make_unique<zubrun::ZubProcess>(home_.path().string(),
                                                std::vector<std::string>{"--demo"}, environment,
                                                testsupport::PrivateDesktopSession::kNotInherited);
    // The window appears and has the keyboard.
    ASSERT_EQ(run(display_, "timeout 60 xdotool search --sync --name '^Zub$' windowfocus --sync"),
              0);
    // Its scale: the window is 320 points wide.
    std::string command = "DISPLAY=" + display_ +
                          " xdotool search --name '^Zub$' getwindowgeometry --shell | "
                          "sed -n 's/^WIDTH=//p' | head -1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    int width = 0;
    ASSERT_EQ(std::fscanf(pipe, "%d", &width), 1);
    pclose(pipe);
    scale_ = width / 320.0;
    ASSERT_GT(scale_, 0);
  }

  void TearDown() override {
    if (HasFailure()) {
      std::cout << "the test's server was asked for:\n";
      for (const auto& request : server_.requests()) std::cout << "  " << request.target << "\n";
    }
    if (zub_) zub_->stop(SIGTERM);
  }

  // Puts `text` on the X selection `selection`: xclip serves it in the background for two
  // pastes, and the first, xclip's own, says that it has the selection.
  void select(const std::string& selection, const std::string& text) {
    pidFile_ = (home_.path() / ("xclip-" + selection)).string();
    ASSERT_EQ(run(display_, "(printf %s " + quoted(text) + " | xclip -quiet -loops 2 -selection " +
                                selection + " >/dev/null 2>&1 & echo $! > " + pidFile_ + ")"),
              0);
    ASSERT_EQ(run(display_, "timeout 30 sh -c 'until [ \"$(xclip -o -selection " + selection +
                                " 2>/dev/null)\" = \"$0\" ]; do sleep 0.1; done' " + quoted(text)),
              0);
  }
  // Waits until Zub has read the selection put there last (xclip leaves after the second paste).
  void waitForPaste() {
    ASSERT_EQ(run(display_, "timeout 60 sh -c 'while kill -0 $(cat " + pidFile_ +
                                ") 2>/dev/null; do sleep 0.1; done'"),
              0)
        << "Zub did not read the selection";
  }
  void keys(const std::string& names) {
    ASSERT_EQ(run(display_, "xdotool key --delay 40 " + names), 0) << names;
  }
  void type(const std::string& text) {
    ASSERT_EQ(run(display_, "xdotool type --delay 40 " + quoted(text)), 0) << text;
  }
  // Window points to the window's pixels, where click() puts the pointer.
  int pixels(double points) const { return static_cast<int>(points * scale_); }
  void click(double x, double y, int button = 1) {
    std::string at = std::to_string(pixels(x)) + " " + std::to_string(pixels(y));
    ASSERT_EQ(run(display_,
                  "xdotool mousemove --window $(xdotool search --name '^Zub$' | head "
                  "-1) " +
                      at + " click " + std::to_string(button)),
              0);
  }
  // Waits until what Zub shows to screen readers satisfies `ready`; a failure of the test, with
  // what Zub showed last, when it does not within kLimit.
  bool waitForZubShowing(const std::function<bool(const std::vector<ShowingObject>&)>& ready,
                         const std::string& what) {
    std::vector<ShowingObject> last;
    if (session_->waitForShowing("Zub", ready, kLimit, &last)) return true;
    ADD_FAILURE() << what << "; Zub showed:\n" << testsupport::describeShowingObjects(last);
    return false;
  }
  // Whether Zub shows the object of `role` named `name` where click(x, y) goes: in its window,
  // the object's place holds the pixel that the click points at.
  bool showsAt(const std::vector<ShowingObject>& objects, const std::string& role,
               const std::string& name, double x, double y) const {
    const ShowingObject* window = find(objects, "frame", "Zub");
    const ShowingObject* object = find(objects, role, name);
    return window && object && object->contains(window->x + pixels(x), window->y + pixels(y));
  }
  std::vector<std::string> askedQuestions() {
    std::vector<std::string> asked;
    for (const auto& answer : zubrun::storedAnswers(home_.path())) {
      if (answer->inputText()) asked.push_back(*answer->inputText());
    }
    return asked;
  }

  testsupport::TempDir home_;
  testsupport::TestHttpServer server_;
  std::string display_;
  // Outlives the zub that runs in it.
  std::unique_ptr<testsupport::PrivateDesktopSession> session_;
  double scale_ = 0;
  std::string pidFile_;
  std::unique_ptr<zubrun::ZubProcess> zub_;
};

TEST_F(ZubKeyboardWindowTest, EditedAndPastedQuestionsAreAskedAsTheyShow) {
  // Pasted from the clipboard, with nothing focused: the paste starts the question.
  select("clipboard", "Zyx from the clipboard");
  keys("ctrl+v Return");
  waitForPaste();
  // Pasted from the primary selection by a middle click on the field.
  select("primary", "Zyx from the selection");
  click(kFieldX, kFieldY, 2);
  waitForPaste();
  keys("Return");
  // Typed and edited: "abcdef", three to the left, "X", to the start, "H".
  type("abcdef");
  keys("Left Left Left");
  type("X");
  keys("Home");
  type("H");
  // Copied to the desktop's clipboard: the field holds what the keys made, and every key before
  // has been handled (the search offer clicked below then is the last question's, not the one
  // before it where the last one's will be).
  keys("ctrl+a ctrl+c");
  EXPECT_EQ(run(display_,
                "timeout 60 sh -c 'until [ \"$(xclip -o -selection clipboard "
                "2>/dev/null)\" = HabcXdef ]; do sleep 0.1; done'"),
            0)
      << "the field did not copy what the keys made";
  keys("Return");
  // Keys are handled in order: once a key typed after Return shows in the (emptied) field, the
  // question has been sent, and Zub keeps it when it is told to leave.
  type("z");
  keys("ctrl+a ctrl+c");
  EXPECT_EQ(run(display_,
                "timeout 60 sh -c 'until [ \"$(xclip -o -selection clipboard "
                "2>/dev/null)\" = z ]; do sleep 0.1; done'"),
            0)
      << "the field did not empty when the question was sent";
  ASSERT_EQ(zub_->stop(SIGTERM), 0);
  auto asked = askedQuestions();
  for (const char* question : {"Zyx from the clipboard", "Zyx from the selection", "HabcXdef"}) {
    EXPECT_NE(std::find(asked.begin(), asked.end(), question), asked.end())
        << question << " in " << testing::PrintToString(asked);
  }
}

TEST_F(ZubKeyboardWindowTest, APagesFormAlertAndConfirmationTakeTheKeys) {
  if (!testsupport::PrivateDesktopSession::canReadAccessibleObjects()) {
    GTEST_SKIP() << "the accessibility bus or pyatspi is missing (scripts/setup installs them)";
  }
  type("Zyx page");
  keys("Return");
  // The answer's search offer is placed where the click goes once it is in the conversation: the
  // answer comes from Zub's stand-in service meanwhile.
  ASSERT_TRUE(waitForZubShowing(
      [&](const auto& objects) {
        return showsAt(objects, "push button", "Search the web for “Zyx page”", kSearchX,
                       kFirstSearchY);
      },
      "the answer's search offer did not show where the test clicks"));
  click(kSearchX, kFirstSearchY);
  ASSERT_TRUE(server_.waitUntil(
      [](const auto& requests) { return countTarget(requests, "/log?e=loaded") == 1; }, kLimit))
      << "the search offer did not open the page";
  // A click on the page's field gives it the page's focus and the page the keyboard. The page
  // handles the click in its own process: the keys wait until it says the field has the focus.
  click(160, kPageTop + 35);
  ASSERT_TRUE(server_.waitUntil(
      [](const auto& requests) { return countTarget(requests, "/log?e=focus") == 1; }, kLimit))
      << "the click did not give the page's field the focus";
  type("abcdef");
  keys("Left Left Left");
  type("X");
  keys("Home");
  type("H");
  keys("Return");
  ASSERT_TRUE(server_.waitUntil(
      [](const auto& requests) { return countTarget(requests, "/result?q=HabcXdef") == 1; },
      kLimit))
      << "the form sent what the keys typed";
  ASSERT_TRUE(server_.waitUntil(
      [](const auto& requests) { return countTarget(requests, "/log?e=loaded") == 2; }, kLimit));

  // The page's dialogs are Zub's own views over its window: the keys go once they show.
  click(160, kPageTop + 140);  // "Alert"
  ASSERT_TRUE(waitForZubShowing(
      [](const auto& objects) { return find(objects, "label", "Hello from the page"); },
      "Zub did not show the page's alert"));
  keys("Return");
  EXPECT_TRUE(server_.waitUntil(
      [](const auto& requests) { return countTarget(requests, "/log?e=alert-closed") > 0; },
      kLimit))
      << "Return did not close the alert";
  click(160, kPageTop + 320);  // "Confirm"
  ASSERT_TRUE(waitForZubShowing([](const auto& objects) { return find(objects, "label", "Sure?"); },
                                "Zub did not show the page's confirmation"));
  keys("Escape");
  EXPECT_TRUE(server_.waitUntil(
      [](const auto& requests) {
        return countTarget(requests, "/log?e=confirm-false") +
                   countTarget(requests, "/log?e=confirm-true") >
               0;
      },
      kLimit))
      << "Escape did not answer the confirmation";
  auto requests = server_.requests();
  EXPECT_EQ(countTarget(requests, "/log?e=alert-closed"), 1u) << "one alert, closed once";
  EXPECT_EQ(countTarget(requests, "/log?e=confirm-false"), 1u) << "the confirmation refused";
  EXPECT_EQ(countTarget(requests, "/log?e=confirm-true"), 0u);
}

TEST_F(ZubKeyboardWindowTest, TheSearchOfferGetsTheEngineReadyOnceItShows) {
  if (!testsupport::PrivateDesktopSession::canReadAccessibleObjects()) {
    GTEST_SKIP() << "the accessibility bus or pyatspi is missing (scripts/setup installs them)";
  }
  // Nothing in the window leads to a page yet: no engine runs.
  ASSERT_TRUE(waitForZubShowing(
      [](const auto& objects) { return find(objects, "frame", "Zub") != nullptr; },
      "Zub's window did not show"));
  EXPECT_TRUE(testsupport::engineWebProcesses().empty()) << "the engine started with no page near";
  type("Zyx page");
  keys("Return");
  ASSERT_TRUE(waitForZubShowing(
      [&](const auto& objects) {
        return showsAt(objects, "push button", "Search the web for “Zyx page”", kSearchX,
                       kFirstSearchY);
      },
      "the answer's search offer did not show where the test clicks"));
  // The offer shows, nothing is clicked: the engine starts its web process.
  ASSERT_TRUE(eventually([] { return !testsupport::engineWebProcesses().empty(); }))
      << "the search offer did not get the engine ready";
  click(kSearchX, kFirstSearchY);
  ASSERT_TRUE(server_.waitUntil(
      [](const auto& requests) { return countTarget(requests, "/log?e=loaded") == 1; }, kLimit))
      << "the search offer did not open the page";
  EXPECT_EQ(testsupport::engineWebProcesses().size(), 1u)
      << "the page took a web process of its own";
}

}  // namespace
