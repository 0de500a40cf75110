// The engine's libraries readied on a thread ahead of the engine's start, with the real module.
#include <gtest/gtest.h>

#include "ui/web/WebEngineLoader.h"
#include "webkit/EngineDisplay.h"

namespace {

// A process that leaves while the libraries are being readied waits for that to end first, so
// that they are not torn down under the thread that readies them.
TEST(WebEngineLoaderOnWebKitTest, APreloadUnderWayIsWaitedForBeforeTheProcessLeaves) {
  ASSERT_TRUE(testsupport::useEngineDisplay());
  if (ui::WebEngineLoader::wasLoaded()) GTEST_SKIP() << "needs a process of its own";
  ui::WebEngineLoader::preload();
  ui::WebEngineLoader::finishPreload();
  EXPECT_TRUE(ui::WebEngineLoader::preloaded());
  ui::WebEngineLoader::finishPreload();  // and again, with nothing under way
}

}  // namespace
