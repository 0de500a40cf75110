#pragma once

#include <cairo.h>

typedef struct _GtkWidget GtkWidget;

namespace ui {

// The last frame GTK painted of a page's off-screen window, copied into memory of our own each
// time GTK reports what it painted (the window's damage). The host draws this copy: drawing never
// asks the engine for pixels, so a web process that is slow, stopped or waiting for us cannot
// hold the window. Main loop only.
//
//   frame.copy(window, damagedArea);  // on the off-screen window's damage-event
//   frame.paint(cr);                  // whenever the host draws
class WebKitPageFrame {
 public:
  WebKitPageFrame() = default;
  ~WebKitPageFrame();
  WebKitPageFrame(const WebKitPageFrame&) = delete;
  WebKitPageFrame& operator=(const WebKitPageFrame&) = delete;

  // Copies the area `x`, `y`, `width` x `height` (in points) of what GTK painted into the
  // off-screen window `window`; all of it when the window's size or scale changed since the last
  // copy. Nothing when the window has no pixels yet.
  void copy(GtkWidget* window, int x, int y, int width, int height);
  // Paints the last frame copied at the origin of `cr`'s user space (points); false, painting
  // nothing, when there is none.
  bool paint(cairo_t* cr) const;
  // Forgets the frame (a page that shows nothing any more).
  void clear();
  bool empty() const { return frame_ == nullptr; }

 private:
  cairo_surface_t* frame_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int scale_ = 1;
};

}  // namespace ui
