#pragma once

#include <memory>
#include <string>

#include <SDL.h>

#include "platform/Error.h"
#include "ui/SdlRunLoopWaiter.h"
#include "ui/Window.h"

namespace ui {

// Shows a window on the desktop through SDL2 at a scale that fits the display (at most 2 pixels
// a point). The mouse acts as a finger, the keyboard types into the focused view, and the screen
// is drawn only when something changed or animates (then about 60 times a second, with
// animations interpolated); only the window's dirty part is drawn again and uploaded. The mouse
// wheel scrolls the scroll view under the pointer. The main run loop sleeps in SDL's event queue
// while the host runs. Main loop only.
//
//   auto host = SdlWindowHost::create(window, "Zub");
//   if (host.ok()) (*host)->run();   // until the window is closed or the loop is stopped
class SdlWindowHost {
 public:
  // Fails (and leaves SDL's video closed) when no display can be reached, so that the caller can
  // fall back to the headless host. SDL's drivers that draw nowhere ("dummy", "offscreen") serve
  // only when SDL_VIDEODRIVER asks for them.
  static platform::Result<std::shared_ptr<SdlWindowHost>> create(std::shared_ptr<Window> window,
                                                                 const std::string& title);
  ~SdlWindowHost();
  SdlWindowHost(const SdlWindowHost&) = delete;
  SdlWindowHost& operator=(const SdlWindowHost&) = delete;

  // Installs the SDL waiter on the main loop and runs the loop until stopped or the window closes.
  void run();
  // Draws the window now if it needs drawing.
  void drawIfNeeded();
  // Handles one SDL event (input, window, quit).
  void handleEvent(const SDL_Event& event);
  double pixelsPerPoint() const { return pixelsPerPoint_; }
  // Where `rect` (window points) is on the screen, in pixels (for screen readers).
  Rect toScreen(const Rect& rect) const;
  // Makes the main loop sleep in SDL's queue (run() does this); detach restores the default.
  void attachToRunLoop();
  void detachFromRunLoop();

 private:
  SdlWindowHost(std::shared_ptr<Window> window, double pixelsPerPoint);
  void draw();
  Point toPoints(int x, int y) const;

  std::shared_ptr<Window> window_;
  double pixelsPerPoint_;
  SDL_Window* sdlWindow_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  cairo_surface_t* surface_ = nullptr;
  std::shared_ptr<SdlRunLoopWaiter> waiter_;
  bool mouseDown_ = false;
  bool drawQueued_ = false;
};

}  // namespace ui
