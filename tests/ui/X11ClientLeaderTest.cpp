// A window names a client leader that carries its process, as window managers need to map it to
// the process; the leader goes with the window's host.
#include "ui/X11ClientLeader.h"

#include <unistd.h>

#include <optional>

#include <gtest/gtest.h>
// After GoogleTest, whose names Xlib's macros (Bool, None) would replace.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/XvfbDisplay.h"

namespace ui {
namespace {

// The first 32-bit value of `property` on `window`, when it has one of `type`.
std::optional<unsigned long> property(Display* display, Window window, const char* name,
                                      Atom type) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, type,
                         &actualType, &format, &count, &after, &data) != Success) {
    return std::nullopt;
  }
  std::optional<unsigned long> value;
  if (data && actualType == type && format == 32 && count == 1) {
    value = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return value;
}

bool exists(Display* display, Window window) {
  XWindowAttributes attributes;
  XSync(display, False);
  auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const bool found = XGetWindowAttributes(display, window, &attributes) != 0;
  XSync(display, False);
  XSetErrorHandler(previous);
  return found;
}

TEST(X11ClientLeaderTest, TheWindowNamesALeaderThatCarriesTheProcess) {
  const auto& server = testsupport::XvfbDisplay::shared();
  if (!server.ok()) GTEST_SKIP() << server.error();
  Display* display = XOpenDisplay(server.name().c_str());
  ASSERT_NE(display, nullptr);
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
  // A hint the window had before keeps its place.
  XWMHints given{};
  given.flags = InputHint;
  given.input = True;
  XSetWMHints(display, window, &given);

  auto leader = X11ClientLeader::attach(display, window);
  ASSERT_TRUE(leader);
  const Window id = leader->leader();
  EXPECT_EQ(property(display, window, "WM_CLIENT_LEADER", XA_WINDOW), std::optional(id));
  EXPECT_EQ(property(display, id, "WM_CLIENT_LEADER", XA_WINDOW), std::optional(id));
  EXPECT_EQ(property(display, id, "_NET_WM_PID", XA_CARDINAL),
            std::optional(static_cast<unsigned long>(getpid())));
  XTextProperty machine{};
  ASSERT_NE(XGetWMClientMachine(display, id, &machine), 0);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(machine.value)), host);
  XFree(machine.value);
  XWMHints* hints = XGetWMHints(display, window);
  ASSERT_NE(hints, nullptr);
  EXPECT_TRUE(hints->flags & WindowGroupHint);
  EXPECT_EQ(hints->window_group, id);
  EXPECT_TRUE(hints->flags & InputHint);
  EXPECT_TRUE(hints->input);
  XFree(hints);
  XWindowAttributes attributes;
  ASSERT_NE(XGetWindowAttributes(display, id, &attributes), 0);
  EXPECT_EQ(attributes.map_state, IsUnmapped);

  leader.reset();
  EXPECT_FALSE(exists(display, id));
  EXPECT_TRUE(exists(display, window));
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

TEST(X11ClientLeaderTest, NoWindowNoLeader) { EXPECT_FALSE(X11ClientLeader::attach(nullptr, 1)); }

}  // namespace
}  // namespace ui
