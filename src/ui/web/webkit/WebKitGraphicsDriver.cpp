#include "ui/web/webkit/WebKitGraphicsDriver.h"

#include <dlfcn.h>

#include <mutex>

namespace ui {
namespace {

// EGL's own names and values (EGL 1.5 and EGL_MESA_platform_surfaceless), so that the module
// needs no EGL headers: the library is looked up at run time.
using EGLDisplay = void*;
using EGLint = int;
using EGLAttrib = long;
using GetPlatformDisplay = EGLDisplay (*)(unsigned platform, void* native, const EGLAttrib* list);
using Initialize = unsigned (*)(EGLDisplay display, EGLint* major, EGLint* minor);
constexpr unsigned kPlatformSurfaceless = 0x31DD;

}  // namespace

void WebKitGraphicsDriver::loadAhead() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Kept open for the life of the process, as the engine keeps it.
    void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (egl == nullptr) return;
    auto getDisplay = reinterpret_cast<GetPlatformDisplay>(dlsym(egl, "eglGetPlatformDisplay"));
    auto initialize = reinterpret_cast<Initialize>(dlsym(egl, "eglInitialize"));
    if (getDisplay == nullptr || initialize == nullptr) return;
    EGLDisplay display = getDisplay(kPlatformSurfaceless, nullptr, nullptr);
    if (display == nullptr) return;
    EGLint major = 0;
    EGLint minor = 0;
    initialize(display, &major, &minor);
  });
}

}  // namespace ui
