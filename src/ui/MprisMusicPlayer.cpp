#include "ui/MprisMusicPlayer.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Log.h"
#include "ui/DBusProperties.h"

namespace ui {
namespace {

constexpr const char* kPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// How long one call to a player or the bus may take (a player that hangs is given up on).
constexpr int kCallTimeoutMilliseconds = 1000;

// The session bus's address from the environment, or "" when there is none to reach.
std::string sessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime != '/') return "";
  std::string socket = std::string(runtime) + "/bus";
  struct stat info {};
  if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return "";
  return "unix:path=" + socket;
}

// Calls `method` of the bus itself; the reply, or null.
GVariant* callBus(GDBusConnection* connection, const char* method, GVariant* parameters,
                  const char* replyType) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      parameters, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMilliseconds,
      nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return reply;
}

bool isPlayerName(const char* name) {
  return name != nullptr && g_str_has_prefix(name, kPrefix) && name[std::strlen(kPrefix)] != '\0';
}

}  // namespace

std::shared_ptr<MprisMusicPlayer> MprisMusicPlayer::create(const std::string& address) {
  return std::make_shared<MprisMusicPlayer>(Private{}, address);
}

MprisMusicPlayer::MprisMusicPlayer(Private, const std::string& address)
    : thread_(std::make_unique<platform::GLibThread>("zub-mpris")) {
  std::string chosen = address.empty() ? sessionBusAddress() : address;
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
      if (callPlayer(owner, "Pause")) {
        pausedByUs_.insert(player.name);
        player.status = "Paused";
      }
    }
    publish();
  });
}

void MprisMusicPlayer::play() {
  thread_->post([this] {
    std::set<std::string> paused = std::move(pausedByUs_);
    pausedByUs_.clear();
    for (auto& [owner, player] : players_) {
      if (paused.count(player.name) == 0 || player.status == "Playing") continue;
      if (callPlayer(owner, "Play")) player.status = "Playing";
    }
    publish();
  });
}

void MprisMusicPlayer::sync() {
  thread_->post([this] {
    if (!connection_) return;
    // D-Bus keeps the order of what one sender sends to one receiver, and no more: what the bus
    // said (a player came or went) comes before its reply to a call to the bus, and what a player
    // said before its reply to a call to it. So the bus is called first, then each player that is
    // known once the bus's news has been heard.
    if (GVariant* reply = callBus(connection_, "GetId", nullptr, "(s)")) g_variant_unref(reply);
    dispatchHeardSignals();
    std::vector<std::string> owners;
    for (const auto& [owner, player] : players_) owners.push_back(owner);
    for (const std::string& owner : owners) pingPlayer(owner);
    dispatchHeardSignals();
  });
  thread_->waitUntilIdle();
}

void MprisMusicPlayer::dispatchHeardSignals() {
  // The signals that came in during a call wait as sources of this thread's context; the work
  // running now blocks only the queue's own source, so they run here, before anything posted
  // after this work.
  while (g_main_context_iteration(thread_->context(), FALSE)) {
  }
}

void MprisMusicPlayer::pingPlayer(const std::string& owner) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, owner.c_str(), kObjectPath, "org.freedesktop.DBus.Peer", "Ping", nullptr,
      nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMilliseconds, nullptr, &error);
  if (error != nullptr) g_error_free(error);  // a player that left or does not answer pings
  if (reply != nullptr) g_variant_unref(reply);
}

void MprisMusicPlayer::connect(const std::string& address) {
  if (address.empty()) return;  // no session bus: nothing plays, nothing to pause
  GError* error = nullptr;
  connection_ = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection_ == nullptr) {
    ZUB_LOG_INFO("MprisMusicPlayer: no session bus at %s: %s", address.c_str(),
                 error != nullptr ? error->message : "?");
    if (error != nullptr) g_error_free(error);
    return;
  }
  g_dbus_connection_set_exit_on_close(connection_, FALSE);
  connected_.store(true);
  ownerSubscription_ = g_dbus_connection_signal_subscribe(
      connection_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
      "/org/freedesktop/DBus", "org.mpris.MediaPlayer2", G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE,
      &MprisMusicPlayer::onNameOwnerChanged, this, nullptr);
  propertiesSubscription_ = g_dbus_connection_signal_subscribe(
      connection_, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", kObjectPath,
      kPlayerInterface, G_DBUS_SIGNAL_FLAGS_NONE, &MprisMusicPlayer::onPropertiesChanged, this,
      nullptr);
  // The players already there.
  if (GVariant* reply = callBus(connection_, "ListNames", nullptr, "(as)")) {
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const char* name = nullptr;
    std::vector<std::string> players;
    while (g_variant_iter_next(names, "&s", &name)) {
      if (isPlayerName(name)) players.emplace_back(name);
    }
    g_variant_iter_free(names);
    g_variant_unref(reply);
    for (const std::string& player : players) {
      GVariant* owner =
          callBus(connection_, "GetNameOwner", g_variant_new("(s)", player.c_str()), "(s)");
      if (owner == nullptr) continue;
      const char* unique = nullptr;
      g_variant_get(owner, "(&s)", &unique);
      addPlayer(player, unique);
      g_variant_unref(owner);
    }
  }
  publish();
}

void MprisMusicPlayer::disconnect() {
  if (!connection_) return;
  if (ownerSubscription_ != 0)
    g_dbus_connection_signal_unsubscribe(connection_, ownerSubscription_);
  if (propertiesSubscription_ != 0) {
    g_dbus_connection_signal_unsubscribe(connection_, propertiesSubscription_);
  }
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  connection_ = nullptr;
}

void MprisMusicPlayer::addPlayer(const std::string& name, const std::string& owner) {
  players_[owner] = Player{name, readStatus(owner)};
}

void MprisMusicPlayer::removeOwner(const std::string& owner) { players_.erase(owner); }

std::string MprisMusicPlayer::readStatus(const std::string& owner) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, owner.c_str(), kObjectPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kPlayerInterface, "PlaybackStatus"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMilliseconds, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  if (reply == nullptr) return "";
  std::string status = DBusProperties::stringValue(reply).value_or("");
  g_variant_unref(reply);
  return status;
}

bool MprisMusicPlayer::callPlayer(const std::string& owner, const char* method) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, owner.c_str(), kObjectPath, kPlayerInterface, method, nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMilliseconds, nullptr, &error);
  if (error != nullptr) {
    ZUB_LOG_INFO("MprisMusicPlayer: %s of %s failed: %s", method, owner.c_str(), error->message);
    g_error_free(error);
  }
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

void MprisMusicPlayer::setStatus(const std::string& owner, const std::string& status) {
  auto it = players_.find(owner);
  if (it != players_.end()) it->second.status = status;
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
  if (*oldOwner != '\0') self->removeOwner(oldOwner);
  if (*newOwner != '\0') self->addPlayer(name, newOwner);
  self->publish();
}

void MprisMusicPlayer::onPropertiesChanged(GDBusConnection*, const char* sender, const char*,
                                           const char*, const char*, GVariant* parameters,
                                           void* data) {
  auto* self = static_cast<MprisMusicPlayer*>(data);
  if (sender == nullptr || self->players_.count(sender) == 0) return;
  // Any program may send this signal with any body: only the properties interface's own is read.
  auto change = DBusProperties::changed(parameters, "PlaybackStatus");
  if (!change) return;
  if (change->string) {
    self->setStatus(sender, *change->string);
  } else if (change->invalidated) {
    self->setStatus(sender, self->readStatus(sender));
  }
  self->publish();
}

}  // namespace ui
