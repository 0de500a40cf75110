#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/GLibThread.h"
#include "ui/MusicPlayer.h"

typedef struct _GAsyncResult GAsyncResult;
typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GError GError;
typedef struct _GObject GObject;
typedef struct _GVariant GVariant;

namespace ui {

// The desktop's media players as the user's music, over MPRIS (the players'
// "org.mpris.MediaPlayer2.*" names on the D-Bus session bus). Music plays while any player says
// "Playing". pause() pauses the players that play at that moment and remembers them; play()
// resumes only those, so a player the user had paused, or started since, is left alone. Without
// a session bus there is nothing to pause.
//
// What the players say is followed from their own signals on a thread of its own, and every call
// to a player or to the bus is asynchronous: no call here, and nothing on that thread, waits for
// a player. Any program may own a player's name, say "Playing" and then stop answering, so the
// calls to each player are bounded: at most one read of its status at a time (the invalidations
// that come meanwhile are merged into one more read) and one Play or Pause at a time (the latest
// one asked meanwhile is sent after it). Each call gives up after the call time-out. Destroying
// the object cancels what is outstanding and never waits for a player. Main loop only.
//
//   auto music = MprisMusicPlayer::create();      // the session bus of the environment
//   if (music->playbackState() == MusicPlayer::PlaybackState::Playing) music->pause();
//   ...
//   music->play();                                // the players paused above play again
class MprisMusicPlayer : public MusicPlayer {
  struct Private {};

 public:
  // How long a player or the bus may take to answer one call.
  static constexpr int kCallTimeoutMilliseconds = 1000;

  struct Options {
    // A D-Bus address; when empty the session bus named by DBUS_SESSION_BUS_ADDRESS, else
    // $XDG_RUNTIME_DIR/bus. No bus is started.
    std::string address;
    int callTimeoutMilliseconds = kCallTimeoutMilliseconds;
  };

  // Connects to the bus at `address` (see Options::address).
  static std::shared_ptr<MprisMusicPlayer> create(const std::string& address = "");
  static std::shared_ptr<MprisMusicPlayer> create(Options options);
  MprisMusicPlayer(Private, Options options);
  ~MprisMusicPlayer() override;

  PlaybackState playbackState() const override;
  void play() override;
  void pause() override;

  // Returns once everything asked so far has been done and what the bus and the players said
  // before the call has been heard: a round trip to the bus and to each player, and every call
  // under way answered (a player that does not answer is waited for up to the call time-out).
  // For tests.
  void sync();
  // Whether the bus could be reached (known once sync() has returned).
  bool isConnected() const { return connected_.load(); }

 private:
  struct Player {
    std::string name;  // the well-known name, org.mpris.MediaPlayer2.<player>
    std::string status;
    bool reading = false;     // a read of its status is under way
    bool readAgain = false;   // it invalidated the status since that read was sent
    bool commanding = false;  // a Play or Pause is under way
    std::string nextCommand;  // the one to send when it has been answered
  };
  struct Round;
  using Reply = std::function<void(GVariant* reply, const GError* error)>;

  // All below run on the GLib thread.
  void connect(const std::string& address);
  void connected(GDBusConnection* connection);
  void disconnect();
  void listPlayers();
  void addPlayer(const std::string& name, const std::string& owner);
  void readStatus(const std::string& owner);
  void command(const std::string& owner, const std::string& method);
  void commandAnswered(const std::string& owner, const std::string& method, bool done);
  // Calls `method` asynchronously; `done` gets the reply (null on an error) unless the call was
  // cancelled by leaving.
  void call(const std::string& destination, const char* path, const char* interface,
            const char* method, GVariant* parameters, const char* replyType, Reply done);
  static void onReply(GObject* source, GAsyncResult* result, void* data);
  void startRound(const std::shared_ptr<Round>& round);
  void settleRounds();
  void publish();
  static void onNameOwnerChanged(GDBusConnection*, const char*, const char*, const char*,
                                 const char*, GVariant* parameters, void* self);
  static void onPropertiesChanged(GDBusConnection*, const char* sender, const char*, const char*,
                                  const char*, GVariant* parameters, void* self);

  const int callTimeout_;
  std::atomic<int> state_{static_cast<int>(PlaybackState::Stopped)};
  std::atomic<bool> connected_{false};
  // GLib thread only.
  GCancellable* cancellable_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  bool connecting_ = false;
  bool leaving_ = false;
  int outstanding_ = 0;  // calls whose reply callback has not run yet
  unsigned ownerSubscription_ = 0;
  unsigned propertiesSubscription_ = 0;
  std::map<std::string, Player> players_;  // by unique name (the sender of their signals)
  std::set<std::string> pausedByUs_;       // well-known names
  std::vector<std::shared_ptr<Round>> rounds_;
  // Declared last: destroyed first, so no callback outlives the state above.
  std::unique_ptr<platform::GLibThread> thread_;
};

}  // namespace ui
