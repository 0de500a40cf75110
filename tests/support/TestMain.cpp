// Entry point of every test program: each process gets a private data root (ZUB_HOME) so that no
// test reads or writes the user's own files, and removes it at the end.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/GlobalQueue.h"
#include "platform/Paths.h"
#include "platform/TimerScheduler.h"

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  std::string pattern = (std::filesystem::temp_directory_path() / "zub-test-XXXXXX").string();
  char* root = mkdtemp(pattern.data());
  if (root == nullptr) return 2;
  setenv("ZUB_HOME", root, 1);
  // Nothing a test starts may reach beyond this machine: metrics uploads that no test points
  // elsewhere go to a closed loopback port, and so do map tiles.
  setenv("ZUB_METRICS_URL", "https://127.0.0.1:9", 0);
  setenv("ZUB_MAP_TILES", "https://127.0.0.1:9/{z}/{x}/{y}.png", 0);
  platform::Paths::setRoot(root);
  int result = RUN_ALL_TESTS();
  // No timer a test left behind (one made on a virtual clock is due at once on the system clock)
  // starts work from here on; work that tests left on the global queue (a metric recorded in the
  // background, say) finishes while the objects it uses still exist, not during static
  // destruction.
  platform::TimerScheduler::instance().stop();
  platform::GlobalQueue::shared()->waitUntilIdle();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return result;
}
