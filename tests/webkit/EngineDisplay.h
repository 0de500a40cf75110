#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/XvfbDisplay.h"
#include "ui/web/WebEngineLoader.h"

namespace testsupport {

// Readies the test process for the web engine on the process's private X server. The engine
// starts web processes for pages for the rest of the process's life (a test repeated, the next
// test), and each finds its display in the environment it inherits: the display stays set for
// the process, not for one test. Test thread only.
inline testing::AssertionResult useEngineDisplay() {
  const XvfbDisplay& display = XvfbDisplay::shared();
  if (!display.ok()) return testing::AssertionFailure() << display.error();
  if (!ui::WebEngineLoader::wasLoaded()) {
    setenv("DISPLAY", display.name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    ui::WebEngineLoader::prepareProcess();
  }
  return testing::AssertionSuccess();
}

}  // namespace testsupport
