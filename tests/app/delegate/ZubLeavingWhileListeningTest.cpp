// `zub --demo` told to leave while it records a question (Ctrl-C, a stop, the terminal closed):
// it leaves cleanly and gives the user's music back, which it had paused to listen.
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ZubRunSupport.h"
#include "support/FakeMprisPlayer.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"

namespace {

// Waits until `player` has been asked to pause; false after `limitSeconds`, a hang guard.
bool waitForPause(testsupport::FakeMprisPlayer& player, double limitSeconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(limitSeconds));
  for (;;) {
    for (const std::string& call : player.calls()) {
      if (call == "Pause") return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Another process makes the call, which tells nothing: the player is asked again soon.
    poll(nullptr, 0, 50);
  }
}

// A question is being recorded (the record button tapped, the microphone a recording) until the
// program is told to leave.
std::filesystem::path listeningScript(const std::filesystem::path& folder) {
  const std::filesystem::path script = folder / "listening.zubscript";
  std::ofstream(script) << "wait-loaded 30\ntap-label Ask\nwait 600\n";
  return script;
}

TEST(ZubLeavingWhileListeningTest, EveryWayOfBeingToldToLeaveGivesTheMusicBack) {
  testsupport::PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().empty());
  const std::string microphone =
      std::string(ZUB_SOURCE_DIR) + "/tests/fixtures/speech/how-tall-is-the-eiffel-tower.wav";
  struct Case {
    const char* name;
    int signal;
  } cases[] = {
      {"Ctrl-C", SIGINT},
      {"a stop", SIGTERM},
      {"the terminal closed", SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir home;
    testsupport::FakeMprisPlayer radio(bus.address(), "radio", "Playing");
    ASSERT_TRUE(radio.isConnected());
    zubrun::ZubProcess zub(home.path().string(),
                           {"--demo", "--headless", "--script", listeningScript(home.path())},
                           {{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                            {"ZUB_AUDIO_INPUT", microphone},
                            {"ZUB_AUDIO_OUTPUT", "null"}});
    ASSERT_TRUE(waitForPause(radio, 120)) << "the music was never paused for listening";
    EXPECT_EQ(zub.stop(c.signal), 0);
    EXPECT_EQ(radio.calls(), (std::vector<std::string>{"Pause", "Play"}));
  }
}

}  // namespace
