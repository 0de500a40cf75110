#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/GLibThread.h"
#include "ui/MusicPlayer.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace ui {

// The desktop's media players as the user's music, over MPRIS (the players'
// "org.mpris.MediaPlayer2.*" names on the D-Bus session bus). Music plays while any player says
// "Playing". pause() pauses the players that play at that moment and remembers them; play()
// resumes only those, so a player the user had paused, or started since, is left alone. Without
// a session bus there is nothing to pause. What the players say is followed from their own
// signals on a thread of its own, so no call here waits for the bus. Main loop only.
//
//   auto music = MprisMusicPlayer::create();      // the session bus of the environment
//   if (music->playbackState() == MusicPlayer::PlaybackState::Playing) music->pause();
//   ...
//   music->play();                                // the players paused above play again
class MprisMusicPlayer : public MusicPlayer {
  struct Private {};

 public:
  // Connects to the bus at `address` (a D-Bus address), or when empty to the session bus named
  // by DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus; no bus is started.
  static std::shared_ptr<MprisMusicPlayer> create(const std::string& address = "");
  MprisMusicPlayer(Private, const std::string& address);
  ~MprisMusicPlayer() override;

  PlaybackState playbackState() const override;
  void play() override;
  void pause() override;

  // Returns once everything asked so far has been done and what the bus and the players said
  // before the call has been heard: a round trip to the bus and to each player (a player that
  // does not answer D-Bus pings is waited for up to the call time-out). For tests.
  void sync();
  // Whether the bus could be reached (known once sync() has returned).
  bool isConnected() const { return connected_.load(); }

 private:
  struct Player {
    std::string name;  // the well-known name, org.mpris.MediaPlayer2.<player>
    std::string status;
  };

  // All below run on the GLib thread.
  void connect(const std::string& address);
  void disconnect();
  void addPlayer(const std::string& name, const std::string& owner);
  void removeOwner(const std::string& owner);
  void setStatus(const std::string& owner, const std::string& status);
  std::string readStatus(const std::string& owner);
  bool callPlayer(const std::string& owner, const char* method);
  void pingPlayer(const std::string& owner);
  void dispatchHeardSignals();
  void publish();
  static void onNameOwnerChanged(GDBusConnection*, const char*, const char*, const char*,
                                 const char*, GVariant* parameters, void* self);
  static void onPropertiesChanged(GDBusConnection*, const char* sender, const char*, const char*,
                                  const char*, GVariant* parameters, void* self);

  std::atomic<int> state_{static_cast<int>(PlaybackState::Stopped)};
  std::atomic<bool> connected_{false};
  // GLib thread only.
  GDBusConnection* connection_ = nullptr;
  unsigned ownerSubscription_ = 0;
  unsigned propertiesSubscription_ = 0;
  std::map<std::string, Player> players_;  // by unique name (the sender of their signals)
  std::set<std::string> pausedByUs_;       // well-known names
  // Declared last: destroyed first, so no callback outlives the state above.
  std::unique_ptr<platform::GLibThread> thread_;
};

}  // namespace ui
