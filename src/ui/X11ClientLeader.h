#pragma once

#include <memory>

typedef struct _XDisplay Display;

namespace ui {

// Tells the window manager which process a window belongs to, as toolkits do: an unmapped client
// leader window carrying the process id (_NET_WM_PID), the host's name (WM_CLIENT_MACHINE) and
// WM_CLIENT_LEADER, with the window naming it as its client leader and its window group. Window
// managers, and the tools that ask them which application a window shows (a screen reader's
// mouse review), find the process through it. Made before the window is mapped, gone with it.
// Main loop only.
//
//   auto leader = X11ClientLeader::attach(display, window);   // before mapping `window`
class X11ClientLeader {
 public:
  // Makes the leader of `window` on `display`; nullptr when the window system refuses.
  static std::unique_ptr<X11ClientLeader> attach(Display* display, unsigned long window);
  ~X11ClientLeader();
  X11ClientLeader(const X11ClientLeader&) = delete;
  X11ClientLeader& operator=(const X11ClientLeader&) = delete;

  unsigned long leader() const { return leader_; }

 private:
  X11ClientLeader(Display* display, unsigned long leader) : display_(display), leader_(leader) {}

  Display* display_;
  unsigned long leader_;
};

}  // namespace ui
