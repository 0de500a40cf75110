#include "ui/MprisMusicPlayer.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/Log.h"
#include "ui/DBusProperties.h"
#include "ui/SessionBus.h"

namespace ui {
namespace {

constexpr const char* kPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";

// The session bus's address from the environment, or "" when there is none to reach.
std::string sessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return SessionBus::isReachable() ? address : "";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime != '/') return "";
  std::string socket = std::string(runtime) + "/bus";
  struct stat info {};
  if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return "";
  return "unix:path=" + socket;
}

bool isPlayerName(const char* name) {
  return name != nullptr && g_str_has_prefix(name, kPrefix) && name[std::strlen(kPrefix)] != '\0';
}

}  // namespace

// A sync() under way: a round trip to the bus, then one to each player, then every call under way
// answered.
struct MprisMusicPlayer::Round {
  enum class Stage { WaitingForBus, AskingBus, PingingPlayers, Settling };
  Stage stage = Stage::WaitingForBus;
  int pings = 0;
  std::mutex mutex;
  std::condition_variable condition;
  bool done = false;

  void finish() {
    std::lock_guard lock(mutex);
    done = true;
    condition.notify_all();
  }
};

// One asynchronous call's callback data.
struct PendingCall {
  MprisMusicPlayer* self;
  std::function<void(GVariant*, const GError*)> done;
};

std::shared_ptr<MprisMusicPlayer> MprisMusicPlayer::create(const std::string& address) {
  Options options;
  options.address = address;
  return create(std::move(options));
}

std::shared_ptr<MprisMusicPlayer> MprisMusicPlayer::create(Options options) {
  return std::make_shared<MprisMusicPlayer>(Private{}, std::move(options));
}

MprisMusicPlayer::MprisMusicPlayer(Private, Options options)
    : callTimeout_(options.callTimeoutMilliseconds),
      thread_(std::make_unique<platform::GLibThread>("zub-mpris")) {
  std::string chosen = options.address.empty() ? sessionBusAddress() : options.address;
  thread_->post([this, chosen] { connect(chosen); });
}

MprisMusicPlayer::~MprisMusicPlayer() {
  thread_->post([this] { disconnect(); });
  thread_.reset();
}

MusicPlayer::PlaybackState MprisMusicPlayer::playbackState() const {
  return static_cast<PlaybackState>(state_.load());
}

void MprisMusicPlayer::pause() {
  thread_->post([this] {
    for (auto& [owner, player] : players_) {
      if (player.status != "Playing") continue;
      // Counted as paused from now, so that a play() before the player answers resumes it.
      pausedByUs_.insert(player.name);
      player.status = "Paused";
      command(owner, "Pause");
    }
    publish();
  });
}

void MprisMusicPlayer::play() {
  thread_->post([this] {
    std::set<std::string> paused = std::exchange(pausedByUs_, {});
    for (auto& [owner, player] : players_) {
      if (paused.count(player.name) == 0 || player.status == "Playing") continue;
      player.status = "Playing";
      command(owner, "Play");
    }
    publish();
  });
}

void MprisMusicPlayer::sync() {
  auto round = std::make_shared<Round>();
  thread_->post([this, round] {
    rounds_.push_back(round);
    if (!connecting_) startRound(round);
    settleRounds();
  });
  std::unique_lock lock(round->mutex);
  round->condition.wait(lock, [&] { return round->done; });
}

void MprisMusicPlayer::startRound(const std::shared_ptr<Round>& round) {
  if (!connection_) {
    round->stage = Round::Stage::Settling;
    return;
  }
  // D-Bus keeps the order of what one sender sends to one receiver, and no more: what the bus
  // said (a player came or went) comes before its reply to a call to the bus, and what a player
  // said before its reply to a call to it. So the bus is asked first, then each player that is
  // known once the bus's news has been heard.
  round->stage = Round::Stage::AskingBus;
  call(kBusName, kBusPath, kBusName, "GetId", nullptr, "(s)", [this, round](GVariant*, auto) {
    round->stage = Round::Stage::PingingPlayers;
    std::vector<std::string> owners;
    for (const auto& [owner, player] : players_) owners.push_back(owner);
    for (const std::string& owner : owners) {
      ++round->pings;
      // A player that left or does not answer pings counts as heard.
      call(owner, kObjectPath, "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
           [round](GVariant*, auto) {
             if (--round->pings == 0) round->stage = Round::Stage::Settling;
           });
    }
    if (round->pings == 0) round->stage = Round::Stage::Settling;
  });
}

void MprisMusicPlayer::settleRounds() {
  std::erase_if(rounds_, [this](const std::shared_ptr<Round>& round) {
    if (round->stage != Round::Stage::Settling || outstanding_ > 0) return false;
    round->finish();
    return true;
  });
}

void MprisMusicPlayer::connect(const std::string& address) {
  if (address.empty()) return;  // no session bus: nothing plays, nothing to pause
  cancellable_ = g_cancellable_new();
  connecting_ = true;
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable_,
      [](GObject*, GAsyncResult* result, gpointer data) {
        // Runs on the thread, before the thread's context goes (else never).
        auto* self = static_cast<MprisMusicPlayer*>(data);
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
        if (connection == nullptr && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          ZUB_LOG_INFO("MprisMusicPlayer: no session bus: %s",
                       error != nullptr ? error->message : "?");
        }
        if (error != nullptr) g_error_free(error);
        if (self->leaving_) {
          self->connecting_ = false;
          if (connection != nullptr) g_object_unref(connection);
          return;
        }
        self->connected(connection);
      },
      this);
}

void MprisMusicPlayer::connected(GDBusConnection* connection) {
  connecting_ = false;
  connection_ = connection;
  if (connection_ != nullptr) {
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    connected_.store(true);
    ownerSubscription_ = g_dbus_connection_signal_subscribe(
        connection_, kBusName, kBusName, "NameOwnerChanged", kBusPath, "org.mpris.MediaPlayer2",
        G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE, &MprisMusicPlayer::onNameOwnerChanged, this,
        nullptr);
    propertiesSubscription_ = g_dbus_connection_signal_subscribe(
        connection_, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", kObjectPath,
        kPlayerInterface, G_DBUS_SIGNAL_FLAGS_NONE, &MprisMusicPlayer::onPropertiesChanged, this,
        nullptr);
    listPlayers();
  }
  std::vector<std::shared_ptr<Round>> waiting = rounds_;
  for (const auto& round : waiting) {
    if (round->stage == Round::Stage::WaitingForBus) startRound(round);
  }
  settleRounds();
}

void MprisMusicPlayer::listPlayers() {
  call(kBusName, kBusPath, kBusName, "ListNames", nullptr, "(as)", [this](GVariant* reply, auto) {
    if (reply == nullptr) return;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const char* name = nullptr;
    while (g_variant_iter_next(names, "&s", &name)) {
      if (!isPlayerName(name)) continue;
      call(kBusName, kBusPath, kBusName, "GetNameOwner", g_variant_new("(s)", name), "(s)",
           [this, player = std::string(name)](GVariant* owner, auto) {
             if (owner == nullptr) return;  // it left meanwhile
             const char* unique = nullptr;
             g_variant_get(owner, "(&s)", &unique);
             addPlayer(player, unique);
             publish();
           });
    }
    g_variant_iter_free(names);
  });
}

void MprisMusicPlayer::disconnect() {
  leaving_ = true;
  if (connection_ != nullptr) {
    // A Play or Pause held back behind one still unanswered goes now, expecting no reply, and
    // every message asked for is written to the bus before the connection closes: leaving gives
    // the user's music back without waiting for any player.
    for (auto& [owner, player] : players_) {
      if (player.nextCommand.empty()) continue;
      const std::string method = std::exchange(player.nextCommand, {});
      g_dbus_connection_call(connection_, owner.c_str(), kObjectPath, kPlayerInterface,
                             method.c_str(), nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                             nullptr, nullptr);
    }
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }
  if (cancellable_ != nullptr) g_cancellable_cancel(cancellable_);
  if (connection_ != nullptr) {
    if (ownerSubscription_ != 0) {
      g_dbus_connection_signal_unsubscribe(connection_, ownerSubscription_);
    }
    if (propertiesSubscription_ != 0) {
      g_dbus_connection_signal_unsubscribe(connection_, propertiesSubscription_);
    }
    // Closing is local: it waits for no player.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  }
  // Every cancelled call (and a connection being made) still hands its callback data back,
  // through this thread's context, at once: run those callbacks so that nothing of them is left
  // behind. (This work is the thread's queue running: the queue does not run again in between.)
  while (outstanding_ > 0 || connecting_) {
    g_main_context_iteration(g_main_context_get_thread_default(), TRUE);
  }
  if (connection_ != nullptr) g_object_unref(connection_);
  connection_ = nullptr;
  if (cancellable_ != nullptr) g_object_unref(cancellable_);
  cancellable_ = nullptr;
  for (const auto& round : rounds_) round->finish();
  rounds_.clear();
}

void MprisMusicPlayer::call(const std::string& destination, const char* path, const char* interface,
                            const char* method, GVariant* parameters, const char* replyType,
                            Reply done) {
  if (connection_ == nullptr || leaving_) {
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  ++outstanding_;
  g_dbus_connection_call(connection_, destination.c_str(), path, interface, method, parameters,
                         replyType != nullptr ? G_VARIANT_TYPE(replyType) : nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeout_, cancellable_,
                         &MprisMusicPlayer::onReply, new PendingCall{this, std::move(done)});
}

void MprisMusicPlayer::onReply(GObject* source, GAsyncResult* result, void* data) {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  MprisMusicPlayer* self = pending->self;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!self->leaving_ && pending->done) pending->done(reply, error);
  if (reply != nullptr) g_variant_unref(reply);
  if (error != nullptr) g_error_free(error);
  --self->outstanding_;
  if (!self->leaving_) self->settleRounds();
}

void MprisMusicPlayer::addPlayer(const std::string& name, const std::string& owner) {
  auto [it, added] = players_.try_emplace(owner);
  it->second.name = name;
  if (added) readStatus(owner);
}

void MprisMusicPlayer::readStatus(const std::string& owner) {
  auto it = players_.find(owner);
  if (it == players_.end()) return;
  Player& player = it->second;
  if (player.reading) {
    player.readAgain = true;
    return;
  }
  player.reading = true;
  call(owner, kObjectPath, "org.freedesktop.DBus.Properties", "Get",
       g_variant_new("(ss)", kPlayerInterface, "PlaybackStatus"), "(v)",
       [this, owner](GVariant* reply, auto) {
         auto it = players_.find(owner);
         if (it == players_.end()) return;  // it left meanwhile
         Player& player = it->second;
         player.reading = false;
         // A player that does not answer says nothing.
         player.status = reply != nullptr ? DBusProperties::stringValue(reply).value_or("") : "";
         publish();
         if (player.readAgain) {
           player.readAgain = false;
           readStatus(owner);
         }
       });
}

void MprisMusicPlayer::command(const std::string& owner, const std::string& method) {
  auto it = players_.find(owner);
  if (it == players_.end()) return;
  Player& player = it->second;
  if (player.commanding) {
    player.nextCommand = method;
    return;
  }
  player.commanding = true;
  call(owner, kObjectPath, kPlayerInterface, method.c_str(), nullptr, nullptr,
       [this, owner, method](GVariant* reply, const GError* error) {
         if (error != nullptr) {
           ZUB_LOG_INFO("MprisMusicPlayer: %s of %s failed: %s", method.c_str(), owner.c_str(),
                        error->message);
         }
         commandAnswered(owner, method, reply != nullptr);
       });
}

void MprisMusicPlayer::commandAnswered(const std::string& owner, const std::string& method,
                                       bool done) {
  auto it = players_.find(owner);
  if (it == players_.end()) return;
  Player& player = it->second;
  player.commanding = false;
  if (!done) {
    // The player did not do it: not paused by us, and its status is what it says.
    if (method == "Pause") pausedByUs_.erase(player.name);
    readStatus(owner);
  }
  if (!player.nextCommand.empty()) command(owner, std::exchange(player.nextCommand, {}));
}

void MprisMusicPlayer::publish() {
  PlaybackState state = PlaybackState::Stopped;
  for (const auto& [owner, player] : players_) {
    if (player.status == "Playing") {
      state = PlaybackState::Playing;
      break;
    }
    if (player.status == "Paused") state = PlaybackState::Paused;
  }
  state_.store(static_cast<int>(state));
}

void MprisMusicPlayer::onNameOwnerChanged(GDBusConnection*, const char*, const char*, const char*,
                                          const char*, GVariant* parameters, void* data) {
  auto* self = static_cast<MprisMusicPlayer*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
  const char* name = nullptr;
  const char* oldOwner = nullptr;
  const char* newOwner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
  if (!isPlayerName(name)) return;
  if (*oldOwner != '\0') self->players_.erase(oldOwner);
  if (*newOwner != '\0') self->addPlayer(name, newOwner);
  self->publish();
}

void MprisMusicPlayer::onPropertiesChanged(GDBusConnection*, const char* sender, const char*,
                                           const char*, const char*, GVariant* parameters,
                                           void* data) {
  auto* self = static_cast<MprisMusicPlayer*>(data);
  if (sender == nullptr) return;
  auto it = self->players_.find(sender);
  if (it == self->players_.end()) return;
  // Any program may send this signal with any body: only the properties interface's own is read.
  auto change = DBusProperties::changed(parameters, "PlaybackStatus");
  if (!change) return;
  if (change->string) {
    it->second.status = *change->string;
    self->publish();
  } else if (change->invalidated) {
    self->readStatus(sender);  // merged with a read under way
  }
}

}  // namespace ui
