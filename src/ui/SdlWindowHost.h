#pragma once

#include <functional>
#include <memory>
#include <string>

#include <SDL.h>

#include "platform/Error.h"
#include "ui/Image.h"
#include "ui/KeyVerdictQueue.h"
#include "ui/SdlRunLoopWaiter.h"
#include "ui/Window.h"

namespace ui {

class X11ClientLeader;

// Shows a window on the desktop through SDL2 at a scale that fits the display (at most 2 pixels
// a point). The window keeps its size; should the desktop give it another, the picture keeps
// its shape, centred on black, never stretched. The mouse acts as a finger (a middle click
// pastes the primary selection). Every key goes to the window's key path (Window::handleKey,
// SdlKeyTranslator), and text types through SDL's text input (input methods and dead keys
// included) into the view with focus, or starts editing in the window's default text responder.
// The window's clipboard is the desktop's (SdlClipboard).
// The screen is drawn only when something changed or animates (then about 60 times a second,
// with animations interpolated); only the window's dirty part is drawn again and uploaded. The
// mouse wheel scrolls the scroll view under the pointer. The window is active while it has the
// keyboard focus and is not minimised; changes are reported to the activity handler. The main
// run loop sleeps in SDL's event queue while the host runs. On X11 the window names a client
// leader that tells the window manager its process (X11ClientLeader), and with a key screener the
// window's keys go to the screen readers before the window sees them (setKeyScreener). Main loop
// only.
//
//   auto host = SdlWindowHost::create(window, "Zub");
//   if (host.ok()) (*host)->run();   // until the window is closed or the loop is stopped
class SdlWindowHost : public std::enable_shared_from_this<SdlWindowHost> {
 public:
  // Fails (and leaves SDL's video closed) when no display can be reached, so that the caller can
  // fall back to the headless host. SDL's drivers that draw nowhere ("dummy", "offscreen") serve
  // only when SDL_VIDEODRIVER asks for them.
  // `icon` (when given) is the window's icon on the desktop from the moment it shows.
  static platform::Result<std::shared_ptr<SdlWindowHost>> create(
      std::shared_ptr<Window> window, const std::string& title,
      const std::shared_ptr<Image>& icon = nullptr);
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
  // The window's icon on the desktop, drawn from `image` (null: none).
  void setIcon(const std::shared_ptr<Image>& image);
  // Brings the window to the front, restored if it was minimised.
  void raise();
  // Whether the window is active: it starts active (it opens in front), and follows the focus.
  bool isActive() const { return active_; }
  // Called with the new value each time isActive() changes.
  void setActivityHandler(std::function<void(bool active)> handler) {
    activityHandler_ = std::move(handler);
  }
  // Offers every key the window gets to `ask` (the screen readers) first; what a key makes reaches
  // the window only once `ask` has answered that it was not consumed (KeyVerdictQueue). Keys are
  // read from the window system's own events (X11); nullptr: keys go straight to the window.
  void setKeyScreener(KeyVerdictQueue::Ask ask);
  // Where `rect` (window points) is on the screen, in pixels (for screen readers).
  Rect toScreen(const Rect& rect) const;
  // Makes the main loop sleep in SDL's queue (run() does this); detach restores the default.
  void attachToRunLoop();
  void detachFromRunLoop();

 private:
  SdlWindowHost(std::shared_ptr<Window> window, double pixelsPerPoint);
  void draw();
  Point toPoints(int x, int y) const;
  void setActive(bool active);
  // Handles a key or text event (after the screen readers had their say).
  void handleKeyEvent(const SDL_Event& event);
  // Tells the input method where the focused view is, for its candidate window.
  void placeTextInput();

  std::shared_ptr<Window> window_;
  double pixelsPerPoint_;
  SDL_Window* sdlWindow_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  cairo_surface_t* surface_ = nullptr;
  std::shared_ptr<SdlRunLoopWaiter> waiter_;
  std::unique_ptr<X11ClientLeader> leader_;
  std::shared_ptr<KeyVerdictQueue> keys_;
  bool mouseDown_ = false;
  bool drawQueued_ = false;
  bool active_ = true;
  bool minimized_ = false;
  std::function<void(bool)> activityHandler_;
  SDL_Rect textInputRect_{};
};

}  // namespace ui
