/*
 * Creates a tiny window that is not mapped here, labels it with the process and host, and points
 * the given window at it through a property and the window group hint. attach does all of this in
 * one call and hands the leader to the returned object, whose destructor destroys it. The display
 * is only borrowed, so the connection must still be open when that object goes.
 */
#include "ui/X11ClientLeader.h"

#include <unistd.h>

#include <climits>
#include <cstring>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ui {
namespace {

void setWindowProperty(Display* display, Window on, const char* name, Window value) {
  Atom atom = XInternAtom(display, name, False);
  // Format 32 makes Xlib read each item as a C long, whatever its width, so the value must be a
  // long-sized type such as Window.
  XChangeProperty(display, on, atom, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&value), 1);
}

}  // namespace

std::unique_ptr<X11ClientLeader> X11ClientLeader::attach(Display* display, unsigned long window) {
  if (display == nullptr || window == 0) return nullptr;
  const Window root = DefaultRootWindow(display);
  const Window leader = XCreateSimpleWindow(display, root, -100, -100, 1, 1, 0, 0, 0);
  if (leader == 0) return nullptr;

  // The leader: the process and the machine it runs on (a process id means nothing without it).
  const unsigned long pid = static_cast<unsigned long>(getpid());
  XChangeProperty(display, leader, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  char host[HOST_NAME_MAX + 1] = {};
  // One byte less than the zeroed buffer is offered, so the name stays terminated even if it fills
  // the rest.
  if (gethostname(host, sizeof host - 1) == 0) {
    XTextProperty machine;
    char* hostName = host;
    if (XStringListToTextProperty(&hostName, 1, &machine) != 0) {
      XSetWMClientMachine(display, leader, &machine);
      XFree(machine.value);
    }
  }
  setWindowProperty(display, leader, "WM_CLIENT_LEADER", leader);

  // The window: its client leader and its group.
  setWindowProperty(display, window, "WM_CLIENT_LEADER", leader);
  // Hints already set on the window are changed in place and written back, so its other hints
  // survive; without any, a zeroed set is used.
  XWMHints* hints = XGetWMHints(display, window);
  XWMHints fresh;
  std::memset(&fresh, 0, sizeof fresh);
  XWMHints* use = hints ? hints : &fresh;
  use->window_group = leader;
  use->flags |= WindowGroupHint;
  XSetWMHints(display, window, use);
  if (hints) XFree(hints);
  XFlush(display);
  return std::unique_ptr<X11ClientLeader>(new X11ClientLeader(display, leader));
}

X11ClientLeader::~X11ClientLeader() {
  XDestroyWindow(display_, leader_);
  XFlush(display_);
}

}  // namespace ui
