/*
 * Shows a Window on the desktop: SDL supplies the native window and the input, cairo draws the
 * picture. Once the host is attached to the main run loop, its waiter feeds SDL's events to
 * handleEvent, which passes them on to the Window, with positions in points. Redraw requests, the
 * waiter's tick and the end of event handling all meet in drawIfNeeded, which draws only when the
 * Window needs it. Key events take a detour through keys_ while a key screener is set.
 */
#include "ui/SdlWindowHost.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <SDL_syswm.h>

#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "ui/SdlClipboard.h"
#include "ui/SdlKeyTranslator.h"
#include "ui/ViewAnimator.h"
#include "ui/X11ClientLeader.h"
#include "ui/X11KeyEvents.h"

namespace ui {
namespace {

constexpr double kWheelStep = 40;

}  // namespace

// Stops with an Error at the first step that fails. Before the host exists the subsystems are shut
// down by hand; from then on dropping the host does it, as its destructor copes with parts not
// made yet.
platform::Result<std::shared_ptr<SdlWindowHost>> SdlWindowHost::create(
    std::shared_ptr<Window> window, const std::string& title, const std::shared_ptr<Image>& icon) {
  if (!window) return platform::Error("ZubWindow", 1, "no window to show");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    return platform::Error("ZubWindow", 2, std::string("no display: ") + SDL_GetError());
  }
  // Without a display SDL falls back to drivers that draw nowhere; a window there would run
  // unseen. They serve only when asked for by name (SDL_VIDEODRIVER).
  const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if ((requested == nullptr || *requested == '\0') &&
      (driver.empty() || driver == "offscreen" || driver == "dummy")) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return platform::Error("ZubWindow", 2, "no display: no window system could be reached");
  }
  Size size = window->bounds().size;
  double scale = 2;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0 && usable.w > 0) {
    // The largest quarter step that fits with 48 pixels of height and 16 of width to spare, held
    // between 0.5 and 2. A usable area of 1280 by 720 and a window of 320 by 480 points: min(672 /
    // 480, 1264 / 320) = 1.4, times 4 is 5.6, down to 5, so 1.25.
    double fit = std::min((usable.h - 48) / size.height, (usable.w - 16) / size.width);
    scale = std::clamp(std::floor(fit * 4) / 4, 0.5, 2.0);
  }
  std::shared_ptr<SdlWindowHost> host(new SdlWindowHost(std::move(window), scale));
  // Rounded up so that no part of a pixel is cut off at the edge: 375 points at 1.25 are 468.75,
  // so 469 pixels.
  int w = static_cast<int>(std::ceil(size.width * scale));
  int h = static_cast<int>(std::ceil(size.height * scale));
  // Not resizable: the screen is laid out for its one size. Shown once it has its icon.
  // Named once shown: what looks for the window by its name finds it mapped, and never the
  // window that making the renderer may replace.
  host->sdlWindow_ =
      SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_HIDDEN);
  if (host->sdlWindow_ == nullptr) {
    return platform::Error("ZubWindow", 3, std::string("cannot open a window: ") + SDL_GetError());
  }
  SDL_SetWindowResizable(host->sdlWindow_, SDL_FALSE);
  // The renderer first: making one may make the window anew, with another X window.
  host->renderer_ = SDL_CreateRenderer(host->sdlWindow_, -1, 0);
  if (host->renderer_ == nullptr) {
    host->renderer_ = SDL_CreateRenderer(host->sdlWindow_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (host->renderer_ == nullptr) {
    return platform::Error("ZubWindow", 3, std::string("cannot draw: ") + SDL_GetError());
  }
  // Before the window maps, so that the window manager knows its process from the start.
  SDL_SysWMinfo system;
  // SDL_GetWindowWMInfo checks this version, so it is filled in before the call.
  SDL_VERSION(&system.version);
  if (SDL_GetWindowWMInfo(host->sdlWindow_, &system) && system.subsystem == SDL_SYSWM_X11) {
    host->leader_ = X11ClientLeader::attach(system.info.x11.display, system.info.x11.window);
  }
  host->setIcon(icon);
  SDL_ShowWindow(host->sdlWindow_);
  SDL_SetWindowTitle(host->sdlWindow_, title.c_str());
  // A window the desktop makes bigger anyway (a tiling window manager) shows the picture at its
  // own shape, with the mouse mapped to it.
  SDL_RenderSetLogicalSize(host->renderer_, w, h);
  // Texture and surface share one size and one 32-bit ARGB layout, so draw() can upload rows
  // without converting them.
  host->texture_ = SDL_CreateTexture(host->renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, w, h);
  host->surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (host->texture_ == nullptr) {
    return platform::Error("ZubWindow", 3, std::string("cannot draw: ") + SDL_GetError());
  }
  host->window_->setScale(scale);
  host->window_->makeKeyWindow();
  host->window_->setClipboard(std::make_shared<SdlClipboard>());
  // The host owns the waiter and shares the Window, so strong references in their callbacks would
  // keep the host alive in a circle.
  std::weak_ptr<SdlWindowHost> weak = host;
  host->waiter_ = std::make_shared<SdlRunLoopWaiter>([weak](const SDL_Event& event) {
    if (auto h = weak.lock()) h->handleEvent(event);
  });
  host->waiter_->setTickHandler([weak] {
    if (auto h = weak.lock()) h->drawIfNeeded();
  });
  host->waiter_->setIdleHandler([weak] {
    auto h = weak.lock();
    return h && h->window_->runIdleStep();
  });
  host->window_->setRedrawListener([weak] {
    auto h = weak.lock();
    // Many redraw requests before the loop's next turn make one queued draw; drawIfNeeded clears
    // the flag.
    if (!h || h->drawQueued_) return;
    h->drawQueued_ = true;
    platform::RunLoop::main().post([weak] {
      if (auto again = weak.lock()) again->drawIfNeeded();
    });
  });
  SDL_StartTextInput();
  return host;
}

SdlWindowHost::SdlWindowHost(std::shared_ptr<Window> window, double pixelsPerPoint)
    : window_(std::move(window)), pixelsPerPoint_(pixelsPerPoint) {}

SdlWindowHost::~SdlWindowHost() {
  detachFromRunLoop();
  if (keys_) SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
  leader_.reset();
  if (window_) {
    window_->setRedrawListener(nullptr);
    // SDL's clipboard goes with its video.
    window_->setClipboard(nullptr);
  }
  if (surface_) cairo_surface_destroy(surface_);
  // Children go before parents: the texture belongs to the renderer and the renderer to the
  // window. SDL's video, which they all need, goes last.
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (sdlWindow_) SDL_DestroyWindow(sdlWindow_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void SdlWindowHost::attachToRunLoop() {
  ViewAnimator::shared().setInterpolates(true);
  platform::RunLoop::main().setWaiter(waiter_);
}

void SdlWindowHost::detachFromRunLoop() {
  ViewAnimator::shared().setInterpolates(false);
  platform::RunLoop::main().setWaiter(nullptr);
}

// Blocks until the main loop is stopped, which SDL_QUIT does. The first frame is drawn before the
// loop starts, without waiting for an event.
void SdlWindowHost::run() {
  attachToRunLoop();
  drawIfNeeded();
  platform::RunLoop::main().run();
  detachFromRunLoop();
}

void SdlWindowHost::setKeyScreener(KeyVerdictQueue::Ask ask) {
  // An empty `ask` ends the screening, and key events then go straight to handleKeyEvent.
  keys_ = ask ? KeyVerdictQueue::create(std::move(ask)) : nullptr;
  // The window system's own key events carry what screen readers match their commands on.
  SDL_EventState(SDL_SYSWMEVENT, keys_ ? SDL_ENABLE : SDL_DISABLE);
}

Rect SdlWindowHost::toScreen(const Rect& rect) const {
  // Both stay 0 without a window. At 1.25 pixels a point and with the window at (100, 50), a
  // rectangle at (40, 8) of 80 by 16 becomes one at (150, 60) of 100 by 20.
  int x = 0, y = 0;
  if (sdlWindow_) SDL_GetWindowPosition(sdlWindow_, &x, &y);
  return Rect(x + rect.x() * pixelsPerPoint_, y + rect.y() * pixelsPerPoint_,
              rect.width() * pixelsPerPoint_, rect.height() * pixelsPerPoint_);
}

Point SdlWindowHost::toPoints(int x, int y) const {
  return {x / pixelsPerPoint_, y / pixelsPerPoint_};
}

// Cases that break go on to the last two lines, as the event may have moved the text field or
// changed the picture; cases that return skip them.
void SdlWindowHost::handleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      platform::RunLoop::main().stop();
      break;
    case SDL_MOUSEBUTTONDOWN:
      // Shift with a click extends a selection.
      window_->setKeyModifiers(SdlKeyTranslator::modifiers(static_cast<Uint16>(SDL_GetModState())));
      if (event.button.button == SDL_BUTTON_LEFT) {
        // Set by the left button only: moves and the release reach the Window just while it is
        // held, and a middle click in that time is ignored.
        mouseDown_ = true;
        window_->touchDown(toPoints(event.button.x, event.button.y));
      } else if (event.button.button == SDL_BUTTON_MIDDLE && !mouseDown_) {
        window_->middleClick(toPoints(event.button.x, event.button.y));
      }
      break;
    case SDL_MOUSEMOTION:
      if (mouseDown_) window_->touchMove(toPoints(event.motion.x, event.motion.y));
      break;
    case SDL_MOUSEBUTTONUP:
      if (event.button.button == SDL_BUTTON_LEFT && mouseDown_) {
        mouseDown_ = false;
        window_->touchUp(toPoints(event.button.x, event.button.y));
      }
      break;
    case SDL_MOUSEWHEEL: {
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      // SDL gives a wheel turned up a positive y, while content above is asked for with a negative
      // dy: one notch up gives -40. A flipped device reports the opposite sign, which is undone
      // here.
      double sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
      // One notch moves the content three lines; up shows what lies above.
      window_->scrollWheel(toPoints(x, y), -sign * event.wheel.x * kWheelStep,
                           -sign * event.wheel.y * kWheelStep);
      break;
    }
    case SDL_SYSWMEVENT:
      if (keys_ && event.syswm.msg && event.syswm.msg->subsystem == SDL_SYSWM_X11) {
        if (auto key = X11KeyEvents::fromXEvent(event.syswm.msg->msg.x11.event)) {
          keys_->keyArrived(*key);
        }
      }
      return;
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (keys_) {
        // Waits for the screen readers' verdict on the key that made it.
        keys_->handle([weak = weak_from_this(), event] {
          // This may run after handleEvent has returned, so it works on a copy of the event and
          // does the placing and drawing that the return below skips.
          if (auto host = weak.lock()) {
            host->handleKeyEvent(event);
            host->placeTextInput();
            host->drawIfNeeded();
          }
        });
        return;
      }
      handleKeyEvent(event);
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          window_->setNeedsRedraw();
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          setActive(true);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // Keys held now are released elsewhere.
          window_->resetKeys();
          setActive(false);
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
          minimized_ = true;
          setActive(false);
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
          // Shown again after being minimised: in front once more.
          if (minimized_) setActive(true);
          // Cleared after the test that needs it. The first SHOWN, when the window opens, finds it
          // false and leaves activation to the focus event.
          minimized_ = false;
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  placeTextInput();
  drawIfNeeded();
}

// A key that types sends both a key down and a text event; each reaches the Window through its own
// method.
void SdlWindowHost::handleKeyEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_TEXTINPUT:
      window_->typeText(event.text.text);
      break;
    case SDL_TEXTEDITING:
      window_->setMarkedText(event.edit.text);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      window_->handleKey(SdlKeyTranslator::translate(event.key));
      break;
    default:
      break;
  }
}

void SdlWindowHost::setActive(bool active) {
  // Only changes are reported: a window that loses focus and is then minimised calls the handler
  // once.
  if (active == active_) return;
  active_ = active;
  if (activityHandler_) activityHandler_(active);
}

void SdlWindowHost::raise() {
  if (sdlWindow_ == nullptr) return;
  if (SDL_GetWindowFlags(sdlWindow_) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(sdlWindow_);
  SDL_ShowWindow(sdlWindow_);
  SDL_RaiseWindow(sdlWindow_);
}

void SdlWindowHost::placeTextInput() {
  // Input methods place their candidate list by this rectangle. It is worked out again after
  // events, since the responder may have changed or moved, but SDL is told only when it differs
  // from the last one.
  auto responder = window_->firstResponder();
  if (!responder || responder->window() != window_.get()) return;
  Rect frame = responder->convertRectToView(responder->bounds(), nullptr);
  SDL_Rect pixels{static_cast<int>(std::lround(frame.minX() * pixelsPerPoint_)),
                  static_cast<int>(std::lround(frame.minY() * pixelsPerPoint_)),
                  static_cast<int>(std::lround(frame.width() * pixelsPerPoint_)),
                  static_cast<int>(std::lround(frame.height() * pixelsPerPoint_))};
  if (pixels.x == textInputRect_.x && pixels.y == textInputRect_.y &&
      pixels.w == textInputRect_.w && pixels.h == textInputRect_.h) {
    return;
  }
  textInputRect_ = pixels;
  SDL_SetTextInputRect(&pixels);
}

void SdlWindowHost::setIcon(const std::shared_ptr<Image>& image) {
  if (sdlWindow_ == nullptr || !image) return;
  constexpr int kSide = 64;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
  cairo_t* cr = cairo_create(surface);
  image->drawInRect(cr, Rect(0, 0, kSide, kSide));
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // Cairo keeps colours premultiplied by alpha; SDL's surfaces do not.
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kSide; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < kSide; ++x) {
      uint32_t p = row[x];
      uint32_t a = p >> 24;
      // Opaque pixels are the same in both forms and clear ones show no colour, so they stay.
      // Otherwise each channel is divided by alpha with rounding: 64 at alpha 128 becomes (64 *
      // 255 + 64) / 128 = 128. The min keeps a channel from spilling into the next.
      if (a == 0 || a == 255) continue;
      auto channel = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
      row[x] = (a << 24) | (channel((p >> 16) & 0xFF) << 16) | (channel((p >> 8) & 0xFF) << 8) |
               channel(p & 0xFF);
    }
  }
  // This surface borrows cairo's pixels instead of copying them, so it must be freed before the
  // cairo surface. SDL_SetWindowIcon makes its own copy.
  SDL_Surface* icon =
      SDL_CreateRGBSurfaceWithFormatFrom(data, kSide, kSide, 32, stride, SDL_PIXELFORMAT_ARGB8888);
  if (icon != nullptr) {
    SDL_SetWindowIcon(sdlWindow_, icon);
    SDL_FreeSurface(icon);
  } else {
    ZUB_LOG_ERROR("SdlWindowHost: no window icon: %s", SDL_GetError());
  }
  cairo_surface_destroy(surface);
}

void SdlWindowHost::drawIfNeeded() {
  // Cleared before drawing, so that a redraw asked for meanwhile can queue a new turn.
  drawQueued_ = false;
  bool animating = window_->wantsFrame();
  // During an animation the loop sleeps at most a sixtieth of a second, so that the tick comes
  // back here for the next frame.
  if (waiter_) waiter_->setFrameInterval(animating ? 1.0 / 60 : -1);
  if (window_->needsRedraw()) draw();
}

void SdlWindowHost::draw() {
  // The surface keeps the last frame: only the part that changed is drawn again and uploaded.
  cairo_t* cr = cairo_create(surface_);
  cairo_scale(cr, pixelsPerPoint_, pixelsPerPoint_);
  Rect part = window_->drawDirtyRect(cr, pixelsPerPoint_);
  cairo_destroy(cr);
  cairo_surface_flush(surface_);
  if (part.isEmpty()) return;
  int width = cairo_image_surface_get_width(surface_);
  int height = cairo_image_surface_get_height(surface_);
  int x0 = std::clamp(static_cast<int>(std::lround(part.minX() * pixelsPerPoint_)), 0, width);
  int y0 = std::clamp(static_cast<int>(std::lround(part.minY() * pixelsPerPoint_)), 0, height);
  // With x0 and y0 as lower limits, a part outside the surface gives an empty size, never a
  // negative one. At 1.25, points 8 to 24 become pixels 10 to 30.
  int x1 = std::clamp(static_cast<int>(std::lround(part.maxX() * pixelsPerPoint_)), x0, width);
  int y1 = std::clamp(static_cast<int>(std::lround(part.maxY() * pixelsPerPoint_)), y0, height);
  if (x1 > x0 && y1 > y0) {
    int stride = cairo_image_surface_get_stride(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    SDL_Rect pixels{x0, y0, x1 - x0, y1 - y0};
    // The upload starts at the first changed pixel, at 4 bytes a pixel, and steps by whole surface
    // rows.
    SDL_UpdateTexture(texture_, &pixels, data + static_cast<ptrdiff_t>(y0) * stride + x0 * 4,
                      stride);
  }
  // The whole texture is copied even for a small change, because the back buffer's content cannot
  // be relied on after a present. The clear also covers the bars around the picture in a window of
  // another shape.
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

}  // namespace ui
