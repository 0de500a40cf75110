#pragma once

#include <gio/gio.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/GLibThread.h"

namespace testsupport {

// A media player on a session bus (a PrivateSessionBus's address): it owns
// "org.mpris.MediaPlayer2.<name>", says its playback status when asked, takes Play and Pause as
// a user's press (the status changes, and the bus is told), and notes the calls it gets. Its
// D-Bus work runs on a thread of its own; each call returns once that work is done. It can also
// stop answering, as a hung player or a hostile program does: calls to it are then noted and
// never answered. Test thread only.
//
//   testsupport::FakeMprisPlayer radio(bus.address(), "radio", "Playing");
//   music->pause();
//   music->sync();
//   EXPECT_EQ(radio.calls(), std::vector<std::string>{"Pause"});
class FakeMprisPlayer {
 public:
  FakeMprisPlayer(const std::string& address, const std::string& name, std::string status);
  ~FakeMprisPlayer();
  FakeMprisPlayer(const FakeMprisPlayer&) = delete;
  FakeMprisPlayer& operator=(const FakeMprisPlayer&) = delete;

  // Whether it reached the bus (until it quits).
  bool isConnected();
  // The user changes the status: the player tells the bus.
  void setStatus(const std::string& status);
  // Sends PropertiesChanged from the player's object with `body` (any type, even one no player
  // would send; taken), leaving the status as it was, and waits until the bus has it.
  void send(GVariant* body);
  // Says its status is to be read again (PropertiesChanged naming PlaybackStatus as
  // invalidated), and waits until the bus has the signal.
  void invalidateStatus();
  // From now on the player answers no call (but pings too, when `pings`): each is noted and left
  // without a reply. Calls already answered are not affected.
  void stopAnswering(bool pings);
  // The calls it has left unanswered whose method is `member` ("Get", "Pause", "Ping").
  int unansweredCalls(const std::string& member);
  // Waits until it has left `count` calls of `member` unanswered; false when that does not come
  // within a minute (a hang guard).
  bool waitForUnansweredCalls(const std::string& member, int count);
  // The player quits: its name leaves the bus.
  void quit();
  // The methods called on it, in order ("Play", "Pause").
  std::vector<std::string> calls();

 private:
  void change(const std::string& status);
  void emit(GVariant* body);
  static void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                     GVariant*, GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* onGet(GDBusConnection*, const char*, const char*, const char*, const char*,
                         GError**, gpointer data);

  struct Silence;
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                              gpointer data);

  std::string status_;  // its thread only
  std::shared_ptr<Silence> silence_;
  unsigned filter_ = 0;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> calls_;
  platform::GLibThread thread_{"fake-player"};
};

}  // namespace testsupport
