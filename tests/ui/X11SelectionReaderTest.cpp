// The clipboard read from another program on a private X server: a small text at once, a large
// one in pieces to its end, one past the limit refused but still taken so that its holder serves
// others afterwards, and a holder that never answers left.
#include "ui/X11SelectionReader.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "support/ChildProcess.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "support/XvfbDisplay.h"

namespace ui {
namespace {

class X11SelectionReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto& server = testsupport::XvfbDisplay::shared();
    ASSERT_TRUE(server.ok()) << server.error();
    display_ = server.name();
    environment_.set("DISPLAY", display_);
    watcher_ = XOpenDisplay(display_.c_str());
    ASSERT_NE(watcher_, nullptr);
    clipboard_ = XInternAtom(watcher_, "CLIPBOARD", False);
  }
  void TearDown() override {
    holder_.stop();
    if (watcher_ != nullptr) XCloseDisplay(watcher_);
  }

  ::Window owner() { return XGetSelectionOwner(watcher_, clipboard_); }

  // xclip holds the clipboard with `text`, until it is stopped.
  void holdWithXclip(const std::string& text) {
    const std::string path = (dir_.path() / "clipboard.txt").string();
    std::ofstream(path, std::ios::binary) << text;
    ::Window before = owner();
    holder_.start({"xclip", "-selection", "clipboard", "-i", "-quiet", path},
                  {{"DISPLAY", display_}});
    // xclip takes the clipboard once it has read the file.
    for (int i = 0; i < 2000 && (owner() == None || owner() == before); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(owner(), None) << "xclip never took the clipboard";
  }

  // What another program reads from the clipboard now (xclip, bounded by a safety limit).
  std::string readWithXclip() {
    FILE* pipe = popen("timeout 20 xclip -selection clipboard -o", "r");
    if (pipe == nullptr) return "(not started)";
    std::string out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
  }

  std::string display_;
  testsupport::ScopedEnvironment environment_;
  testsupport::TempDir dir_;
  testsupport::ChildProcess holder_;
  Display* watcher_ = nullptr;
  Atom clipboard_ = None;
};

// Lines of text, `bytes` long in all.
std::string textOf(size_t bytes) {
  std::string text;
  text.reserve(bytes);
  for (size_t i = 0; text.size() < bytes; ++i) {
    text += "line " + std::to_string(i) + " of a long clipboard text\n";
  }
  text.resize(bytes);
  return text;
}

TEST_F(X11SelectionReaderTest, ReadsEachSizeOfTextOrRefusesItAndLeavesItsHolderServing) {
  using Outcome = X11SelectionReader::Outcome;
  const std::string twoMegabytes = textOf(size_t{2} << 20);
  struct Case {
    const char* name;
    std::string text;
    size_t mostBytes;
    Outcome outcome;
  };
  const Case cases[] = {
      {"a short text, at once", "How tall is the Eiffel Tower?", size_t{1} << 20, Outcome::Text},
      {"two megabytes, in pieces", twoMegabytes, size_t{4} << 20, Outcome::Text},
      {"two megabytes, past the limit", twoMegabytes, size_t{1} << 20, Outcome::TooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    holdWithXclip(c.text);
    X11SelectionReader::Limits limits;
    limits.mostBytes = c.mostBytes;
    X11SelectionReader::Result read = X11SelectionReader::read(display_, limits);
    EXPECT_EQ(read.outcome, c.outcome);
    EXPECT_EQ(read.text.size(), c.outcome == Outcome::Text ? c.text.size() : 0u);
    EXPECT_TRUE(read.text == (c.outcome == Outcome::Text ? c.text : std::string()));
    EXPECT_TRUE(readWithXclip() == c.text) << "the holder still serves others";
    holder_.stop();
  }
}

TEST_F(X11SelectionReaderTest, NoHolderGivesNoTextAndASilentHolderIsLeft) {
  while (owner() != None) {
    XSetSelectionOwner(watcher_, clipboard_, None, CurrentTime);
    XSync(watcher_, False);
  }
  EXPECT_EQ(X11SelectionReader::read(display_, {}).outcome, X11SelectionReader::Outcome::NoText);

  // A holder that takes the clipboard and never answers a request.
  ::Window silent = XCreateSimpleWindow(watcher_, DefaultRootWindow(watcher_), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(watcher_, clipboard_, silent, CurrentTime);
  XSync(watcher_, False);
  ASSERT_EQ(owner(), silent);
  X11SelectionReader::Limits limits;
  limits.quietMillis = 50;
  EXPECT_EQ(X11SelectionReader::read(display_, limits).outcome,
            X11SelectionReader::Outcome::NoAnswer);
  XDestroyWindow(watcher_, silent);
  XSync(watcher_, False);

  EXPECT_EQ(X11SelectionReader::read("no-such-display:99", {}).outcome,
            X11SelectionReader::Outcome::NoAnswer);
}

}  // namespace
}  // namespace ui
