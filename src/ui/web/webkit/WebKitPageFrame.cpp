#include "ui/web/webkit/WebKitPageFrame.h"

#include <gtk/gtk.h>

namespace ui {

WebKitPageFrame::~WebKitPageFrame() { clear(); }

void WebKitPageFrame::clear() {
  if (frame_ != nullptr) cairo_surface_destroy(frame_);
  frame_ = nullptr;
  width_ = height_ = 0;
}

void WebKitPageFrame::copy(GtkWidget* window, int x, int y, int width, int height) {
  if (!GTK_IS_OFFSCREEN_WINDOW(window)) return;
  GdkWindow* target = gtk_widget_get_window(window);
  // GTK's own copy of what it painted: reading it asks the display, never the web process.
  cairo_surface_t* painted = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(window));
  if (target == nullptr || painted == nullptr) return;
  int windowWidth = gdk_window_get_width(target);
  int windowHeight = gdk_window_get_height(target);
  int scale = gdk_window_get_scale_factor(target);
  if (windowWidth <= 0 || windowHeight <= 0 || scale <= 0) return;
  bool whole = false;
  if (frame_ == nullptr || windowWidth != width_ || windowHeight != height_ || scale != scale_) {
    cairo_surface_t* resized =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, windowWidth * scale, windowHeight * scale);
    if (cairo_surface_status(resized) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(resized);
      return;
    }
    cairo_surface_set_device_scale(resized, scale, scale);
    clear();
    frame_ = resized;
    width_ = windowWidth;
    height_ = windowHeight;
    scale_ = scale;
    whole = true;
  }
  cairo_t* cr = cairo_create(frame_);
  if (!whole) {
    cairo_rectangle(cr, x, y, width, height);
    cairo_clip(cr);
  }
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, painted, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(frame_);
}

bool WebKitPageFrame::paint(cairo_t* cr) const {
  if (frame_ == nullptr) return false;
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, width_, height_);
  cairo_clip(cr);
  cairo_set_source_surface(cr, frame_, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  return true;
}

}  // namespace ui
