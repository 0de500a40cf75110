#pragma once

namespace ui {

// The graphics driver that the engine initialises on the main loop when it starts its first web
// process (it asks EGL which GPU device the web process may use, even for pages drawn without
// the GPU), loaded and initialised ahead on a thread of its own: most of that initialisation is
// the dynamic linking of the driver (and, for the software rasteriser, of LLVM), which then finds
// everything in memory. A display of EGL's surfaceless platform is initialised and kept (ending
// it would unload the driver again); it draws nothing and holds no connection to the display
// server. Without EGL, or where it fails, nothing happens. Any thread, once.
class WebKitGraphicsDriver {
 public:
  static void loadAhead();
};

}  // namespace ui
