/*
 * Reports a window's accessible tree and its changes to screen readers over the AT-SPI bus.
 * Start-up is a chain of asynchronous steps: connect finds the bus address, joinBus opens the
 * connection and publishes the objects, followListeners learns who wants which event, and embed
 * makes the application known to the registry. After that, view changes are noted in tree_ and
 * gathered into one queued refresh, during which the tree calls back methods such as childAdded
 * and stateChanged. These emit a signal only if listeners_ holds a request for it. Callbacks hold
 * weak references, so the bridge can go while calls are pending.
 */
#include "ui/AtSpiBridge.h"

#include <cstdlib>
#include <vector>

#include <gio/gio.h>

#include "platform/GLibContextPump.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "ui/AccessibilityChanges.h"
#include "ui/AccessibleTextChange.h"
#include "ui/AtSpiBodies.h"
#include "ui/AtSpiKeyForwarder.h"
#include "ui/AtSpiObjectServer.h"
#include "ui/AtSpiRoles.h"
#include "ui/SessionBus.h"
#include "ui/Window.h"

namespace ui {
namespace {

constexpr const char* kRegistryName = "org.a11y.atspi.Registry";
constexpr const char* kRegistryPath = "/org/a11y/atspi/registry";
constexpr const char* kRegistryInterface = "org.a11y.atspi.Registry";
constexpr const char* kEventObject = "org.a11y.atspi.Event.Object";
constexpr const char* kEventFocus = "org.a11y.atspi.Event.Focus";
constexpr const char* kEventWindow = "org.a11y.atspi.Event.Window";
constexpr int kLivePolite = 1;
constexpr int kLiveAssertive = 2;

using WeakBridge = std::weak_ptr<AtSpiBridge>;

// A weak reference handed to GLib as user data (freed by the callback, or by GLib).
gpointer weakData(const std::shared_ptr<AtSpiBridge>& bridge) { return new WeakBridge(bridge); }
// For the signal subscriptions, whose data serves many calls. Callbacks that run once take the
// data into a unique_ptr instead.
void freeWeak(gpointer data) { delete static_cast<WeakBridge*>(data); }

// An event name's parts, compared the same whichever form it comes in: screen readers ask the
// registry for "object:state-changed:focused", the registry tells "Object:StateChanged:focused".
std::vector<std::string> segments(const std::string& event) {
  // Both "object:state-changed:focused" and "Object:StateChanged:focused" become object,
  // statechanged, focused.
  std::vector<std::string> parts;
  size_t start = 0;
  // The <= lets a trailing colon yield an empty last part, which is dropped at the end: "focus:"
  // becomes just focus.
  while (start <= event.size()) {
    size_t end = event.find(':', start);
    if (end == std::string::npos) end = event.size();
    std::string part;
    for (size_t i = start; i < end; ++i) {
      const char c = event[i];
      if (c == '-' || c == '_') continue;
      part += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    parts.push_back(std::move(part));
    start = end + 1;
  }
  while (!parts.empty() && parts.back().empty()) parts.pop_back();
  return parts;
}

// The empty property dictionary that closes an event's body. It is a floating reference, taken
// over by the g_variant_new call in emit.
GVariant* noProperties() { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); }

}  // namespace

std::shared_ptr<AtSpiBridge> AtSpiBridge::start(std::shared_ptr<Window> window, Options options) {
  std::shared_ptr<AtSpiBridge> bridge(new AtSpiBridge(std::move(window), std::move(options)));
  // Done after construction because connect and the steps behind it use weak_from_this and
  // shared_from_this, which work only once a shared_ptr owns the bridge.
  bridge->connect();
  return bridge;
}

AtSpiBridge::AtSpiBridge(std::shared_ptr<Window> window, Options options)
    : options_(std::move(options)), tree_(std::move(window)) {}

AtSpiBridge::~AtSpiBridge() {
  // The teardown runs from the outside in: no more view changes, then the pending calls are
  // cancelled, then the server and key forwarder go while the connection they were given is still
  // held. Cancelled callbacks still run later, find the weak reference expired and just free their
  // data.
  if (bus_) AccessibilityChanges::setObserver(nullptr);
  if (cancellable_) {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
  }
  server_.reset();
  keys_.reset();
  if (bus_) {
    if (registeredSignal_) g_dbus_connection_signal_unsubscribe(bus_, registeredSignal_);
    if (deregisteredSignal_) g_dbus_connection_signal_unsubscribe(bus_, deregisteredSignal_);
    // Sends what is still queued before the connection is let go.
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
}

void AtSpiBridge::connect() {
  // A non-empty address in the environment is used directly and skips the question to the
  // launcher; an empty one counts as unset.
  const char* address = std::getenv("AT_SPI_BUS_ADDRESS");
  const bool direct = address && *address;
  if (!direct && !SessionBus::isReachable()) return;  // no desktop session: nobody to tell
  pump_ = platform::GLibContextPump::defaultContext();
  // Leaving here, or above, keeps server_ and keys_ empty; offerKey then answers false at once and
  // nothing is emitted.
  if (!pump_) return;
  cancellable_ = g_cancellable_new();
  if (direct) {
    joinBus(address);
    return;
  }
  SessionBus::call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, "(s)",
                   cancellable_, [weak = weak_from_this()](GVariant* reply) {
                     auto self = weak.lock();
                     if (!self) return;
                     if (auto address = AtSpiBodies::busAddress(reply)) self->joinBus(*address);
                   });
  pump_->wakeUp();
}

void AtSpiBridge::joinBus(const std::string& address) {
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable_,
      [](GObject*, GAsyncResult* result, gpointer data) {
        // Takes over the allocation from weakData, so each return below frees it.
        std::unique_ptr<WeakBridge> weak(static_cast<WeakBridge*>(data));
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
        auto self = weak->lock();
        // The connection can succeed after the bridge has gone, and then has to be released here.
        // A cancelled attempt is not logged, as that is the destructor's own doing.
        if (!connection || !self) {
          if (error && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            platform::Log::writef(platform::LogLevel::Warning, "accessibility bus: %s",
                                  error->message);
          }
          g_clear_error(&error);
          if (connection) g_object_unref(connection);
          return;
        }
        // bus_ takes over the reference that the finish call returned; the destructor gives it
        // back.
        self->bus_ = connection;
        AtSpiObjectServer::Options options;
        options.applicationName = self->options_.applicationName;
        options.toScreen = self->options_.toScreen;
        // Weak, because the bridge owns server_: a strong reference held here would be a cycle and
        // keep both alive for good.
        options.refresh = [weak = self->weak_from_this()] {
          if (auto bridge = weak.lock()) bridge->refresh();
        };
        self->server_ = std::make_unique<AtSpiObjectServer>(connection, self->tree_, options);
        std::string failure;
        if (!self->server_->registerObjects(failure)) {
          platform::Log::writef(platform::LogLevel::Warning, "accessibility bus: %s",
                                failure.c_str());
          // The connection stays open but embed is not reached, so embedded_ is not set and no
          // events go out.
          return;
        }
        AccessibilityChanges::setObserver([weak = self->weak_from_this()](const View* view) {
          if (auto bridge = weak.lock()) bridge->viewsChanged(view);
        });
        self->keys_ = AtSpiKeyForwarder::start(connection, [weak = self->weak_from_this()] {
          auto bridge = weak.lock();
          if (bridge && bridge->options_.listenersChanged) bridge->options_.listenersChanged();
        });
        // The replies to these two may come in either order. Both end in tellActivation, which
        // does nothing until the window is embedded and a listener has asked.
        self->followListeners();
        self->embed();
      },
      weakData(shared_from_this()));
  pump_->wakeUp();
}

void AtSpiBridge::embed() {
  // The registry gets a reference to our root object, id 0, and answers with the desktop's, which
  // becomes the root's parent on the server. The @ in the format inserts the ready-made "(so)"
  // value as it is, and -1 means the default timeout.
  g_dbus_connection_call(
      bus_, kRegistryName, AtSpiObjectServer::kRootPath, "org.a11y.atspi.Socket", "Embed",
      g_variant_new("(@(so))", server_->reference(0)), G_VARIANT_TYPE("((so))"),
      G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<WeakBridge> weak(static_cast<WeakBridge*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        auto self = weak->lock();
        if (!reply || !self) {
          if (error && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            platform::Log::writef(platform::LogLevel::Warning, "accessibility bus: no registry: %s",
                                  error->message);
          }
          g_clear_error(&error);
          if (reply) g_variant_unref(reply);
          return;
        }
        auto desktop = AtSpiBodies::embedded(reply);
        g_variant_unref(reply);
        if (!desktop) return;
        self->server_->setDesktop(desktop->first, desktop->second);
        // Set before the refresh, since refresh passes changes on to listeners only when embedded.
        // Noting a change next keeps refresh from returning early on a tree that counts as
        // current.
        self->embedded_ = true;
        self->tree_.noteChanged(nullptr);
        self->refresh();
        // A screen reader that came first hears the window now.
        self->tellActivation();
      },
      weakData(shared_from_this()));
}

void AtSpiBridge::followListeners() {
  // One handler serves both signals and tells them apart by the member name. It has no captures,
  // as GLib needs a plain function pointer, and it only looks at `data`: the subscription owns
  // that and frees it through freeWeak.
  auto onSignal = [](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* member, GVariant* parameters, gpointer data) {
    auto self = static_cast<WeakBridge*>(data)->lock();
    if (!self) return;
    auto listener = AtSpiBodies::eventListener(parameters);
    if (!listener) return;
    if (std::string(member) == "EventListenerRegistered") {
      self->listenerRegistered(listener->bus, listener->event);
    } else {
      self->listenerDeregistered(listener->bus, listener->event);
    }
  };
  // Subscribed before the existing listeners are asked for, so that one registering while that
  // reply is on its way is not missed.
  registeredSignal_ = g_dbus_connection_signal_subscribe(
      bus_, kRegistryName, kRegistryInterface, "EventListenerRegistered", kRegistryPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, onSignal, weakData(shared_from_this()), freeWeak);
  deregisteredSignal_ = g_dbus_connection_signal_subscribe(
      bus_, kRegistryName, kRegistryInterface, "EventListenerDeregistered", kRegistryPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, onSignal, weakData(shared_from_this()), freeWeak);
  g_dbus_connection_call(
      bus_, kRegistryName, kRegistryPath, kRegistryInterface, "GetRegisteredEvents", nullptr,
      G_VARIANT_TYPE("(a(ss))"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<WeakBridge> weak(static_cast<WeakBridge*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        auto self = weak->lock();
        // A failed call is not logged; the bridge then knows only the listeners that the signals
        // tell of.
        if (!reply) return;
        auto registered = AtSpiBodies::registeredEvents(reply);
        if (self && registered) {
          // A new entry starts at 0, so this adds to whatever the signals have already counted.
          // The change is told once, after the whole list is in.
          for (const auto& listener : *registered)
            ++self->listeners_[{listener.bus, listener.event}];
          self->listenersChanged();
        }
        g_variant_unref(reply);
      },
      weakData(shared_from_this()));
}

void AtSpiBridge::listenerRegistered(const std::string& bus, const std::string& event) {
  ++listeners_[{bus, event}];
  listenersChanged();
}

void AtSpiBridge::listenerDeregistered(const std::string& bus, const std::string& event) {
  // Registrations are counted per bus name and event. A pair registered twice and removed once
  // stays at 1 and is still served; a pair that is not known is ignored.
  auto found = listeners_.find({bus, event});
  if (found == listeners_.end()) return;
  if (--found->second <= 0) listeners_.erase(found);
  listenersChanged();
}

void AtSpiBridge::listenersChanged() {
  // What listeners learn from here on starts from the tree as it is now.
  if (hasListeners()) refresh();
  tellActivation();
  if (options_.listenersChanged) options_.listenersChanged();
}

void AtSpiBridge::setWindowActive(bool active) {
  if (tree_.windowActive() == active) return;
  tree_.setWindowActive(active);
  // Told with the tree's changes (the frame's active state, the focused control's focus); a
  // screen reader that comes later hears of an active window when it comes.
  activationTold_ = activationTold_ || (embedded_ && hasListeners());
  viewsChanged(nullptr);
}

void AtSpiBridge::tellActivation() {
  // A screen reader asks for its events one at a time: the window is told of once it hears both
  // the activation and the focus.
  const bool followsFocus = wanted("object:state-changed:focused") || wanted("focus:");
  if (activationTold_ || !embedded_ || !tree_.windowActive() || !wanted("window:activate") ||
      !followsFocus) {
    return;
  }
  // Sent at most once: the flag is not cleared again. The events are built from the nodes
  // directly, because an unchanged tree has nothing to report through a refresh.
  activationTold_ = true;
  const AccessibleTree::Node* frame = tree_.node(tree_.rootId());
  if (!frame) return;
  windowActivated(*frame, true);
  if (const AccessibleTree::Node* focused = tree_.node(tree_.focusedId())) {
    stateChanged(*focused, AccessibleTree::Focused, true);
  }
}

void AtSpiBridge::windowActivated(const AccessibleTree::Node& frame, bool active) {
  // An activation has two forms, a state change of the frame and a window event, and each goes out
  // only if asked for. The first carries the new state as 1 or 0, the second the window's name.
  if (wanted("object:state-changed:active")) {
    emit(frame.id, kEventObject, "StateChanged", "active", active ? 1 : 0, 0,
         g_variant_new_int32(0));
  }
  const char* member = active ? "Activate" : "Deactivate";
  if (wanted(active ? "window:activate" : "window:deactivate")) {
    emit(frame.id, kEventWindow, member, "", 0, 0, g_variant_new_string(frame.name.c_str()));
  }
}

void AtSpiBridge::viewsChanged(const View* view) {
  // Noted even when nobody listens, so that a later refresh knows the tree is out of date.
  tree_.noteChanged(view);
  if (updateQueued_ || !embedded_ || listeners_.empty()) return;
  // Further changes before the posted task runs share its refresh: ten in one turn of the loop
  // cost one.
  updateQueued_ = true;
  platform::RunLoop::main().post([weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      // Cleared before the refresh, so that a change made during it can queue another.
      self->updateQueued_ = false;
      self->refresh();
    }
  });
}

void AtSpiBridge::refresh() {
  if (tree_.isCurrent()) return;
  // Without an audience the tree is brought up to date silently; otherwise it reports each
  // difference to the bridge's callbacks.
  tree_.refresh(embedded_ && hasListeners() ? this : nullptr);
}

bool AtSpiBridge::hasScreenReader() const {
  // Listening for keys or for focus is what counts as a screen reader; a program that follows only
  // other events, such as changed children, does not.
  if (keys_ && keys_->hasListeners()) return true;
  return wanted("object:state-changed:focused") || wanted("focus:");
}

void AtSpiBridge::offerKey(const AccessibleKeyEvent& key,
                           std::function<void(bool consumed)> verdict) {
  if (!verdict) return;
  if (!keys_) {
    // With no forwarder the verdict comes within this call, and false leaves the key to the
    // application.
    verdict(false);
    return;
  }
  keys_->offer(key, std::move(verdict));
}

bool AtSpiBridge::wanted(const std::string& event) const {
  const std::vector<std::string> parts = segments(event);
  for (const auto& [key, count] : listeners_) {
    const std::vector<std::string> asked = segments(key.second);
    // A request covers an event when its parts are a prefix of the event's: "object:state-changed"
    // covers "object:state-changed:focused", but "object:state-changed:focused" does not cover
    // "object:state-changed:active". A request without parts covers everything.
    if (asked.size() > parts.size()) continue;
    bool matches = true;
    for (size_t i = 0; i < asked.size() && matches; ++i) matches = asked[i] == parts[i];
    if (matches) return true;
  }
  return false;
}

void AtSpiBridge::emit(int id, const char* interface, const char* member, const std::string& detail,
                       int detail1, int detail2, GVariant* data) {
  // Takes over `data` when it is a floating reference, as fresh GVariants are, so callers do not
  // unref it. bus_ must be set, which the embedded_ checks on the way here ensure. The null
  // destination in the call below makes the signal a broadcast.
  GVariant* body =
      g_variant_new("(siiv@a{sv})", detail.c_str(), detail1, detail2, data, noProperties());
  g_dbus_connection_emit_signal(bus_, nullptr, AtSpiObjectServer::pathOf(id).c_str(), interface,
                                member, body, nullptr);
}

void AtSpiBridge::announce(const std::string& text, bool assertive) {
  // embedded_ also vouches for server_, which is used below.
  if (text.empty() || !embedded_) return;
  if (wanted("object:announcement")) {
    emit(tree_.rootId(), kEventObject, "Announcement", "", assertive ? kLiveAssertive : kLivePolite,
         0, g_variant_new_string(text.c_str()));
    return;
  }
  // Readers that do not follow announcements speak a notification that shows.
  if (!wanted("object:state-changed:showing")) return;
  // The text is put in place before the event, so a reader that reacts by asking for the notice
  // finds it. This path does not carry `assertive`.
  server_->showNotice(text);
  emit(AtSpiObjectServer::kNoticeId, kEventObject, "StateChanged", "showing", 1, 0,
       g_variant_new_int32(0));
}

void AtSpiBridge::childAdded(const AccessibleTree::Node& parent, size_t index,
                             const AccessibleTree::Node& child) {
  if (!wanted("object:children-changed:add")) return;
  emit(parent.id, kEventObject, "ChildrenChanged", "add", static_cast<int>(index), 0,
       server_->reference(child.id));
}

// The removed child comes as an id rather than a node, and the reference is built from that alone.
void AtSpiBridge::childRemoved(const AccessibleTree::Node& parent, size_t index, int child) {
  if (!wanted("object:children-changed:remove")) return;
  emit(parent.id, kEventObject, "ChildrenChanged", "remove", static_cast<int>(index), 0,
       server_->reference(child));
}

void AtSpiBridge::nameChanged(const AccessibleTree::Node& node) {
  if (!wanted("object:property-change:accessible-name")) return;
  emit(node.id, kEventObject, "PropertyChange", "accessible-name", 0, 0,
       g_variant_new_string(node.name.c_str()));
}

void AtSpiBridge::descriptionChanged(const AccessibleTree::Node& node) {
  if (!wanted("object:property-change:accessible-description")) return;
  emit(node.id, kEventObject, "PropertyChange", "accessible-description", 0, 0,
       g_variant_new_string(node.description.c_str()));
}

void AtSpiBridge::textChanged(const AccessibleTree::Node& node, const std::string& before) {
  // Only what changed: a key typed inserts its character, Backspace deletes one.
  const AccessibleTextChange change = AccessibleTextChange::between(before, node.text, node.caret);
  // A replacement gives both events, the deletion first and both at the same offset, so a reader
  // that replays them in order ends with the node's text. The two numbers are the offset and the
  // length of the piece: "n" added to "the" is sent as 3 and 1.
  if (!change.deleted.empty() && wanted("object:text-changed:delete")) {
    emit(node.id, kEventObject, "TextChanged", "delete", change.offset,
         AccessibleTextChange::length(change.deleted),
         g_variant_new_string(change.deleted.c_str()));
  }
  if (!change.inserted.empty() && wanted("object:text-changed:insert")) {
    emit(node.id, kEventObject, "TextChanged", "insert", change.offset,
         AccessibleTextChange::length(change.inserted),
         g_variant_new_string(change.inserted.c_str()));
  }
}

void AtSpiBridge::caretMoved(const AccessibleTree::Node& node) {
  if (!wanted("object:text-caret-moved")) return;
  // The new caret position travels as the first number; the value after it is only a filler.
  emit(node.id, kEventObject, "TextCaretMoved", "", node.caret, 0, g_variant_new_int32(0));
}

void AtSpiBridge::textSelectionChanged(const AccessibleTree::Node& node) {
  if (!wanted("object:text-selection-changed")) return;
  emit(node.id, kEventObject, "TextSelectionChanged", "", 0, 0, g_variant_new_int32(0));
}

void AtSpiBridge::stateChanged(const AccessibleTree::Node& node, AccessibleTree::State state,
                               bool on) {
  // The frame's activity goes out through windowActivated, which adds the window event. Returning
  // here keeps the state change from being sent a second time by the loop below.
  if (state == AccessibleTree::Active && node.role == AccessibilityRole::Frame) {
    windowActivated(node, on);
    return;
  }
  // One state can have several event names, and each is checked against the listeners separately.
  for (const std::string& name : AtSpiRoles::stateEventNames(state)) {
    if (!wanted("object:state-changed:" + name)) continue;
    emit(node.id, kEventObject, "StateChanged", name, on ? 1 : 0, 0, g_variant_new_int32(0));
  }
  // The separate focus event is for listeners that ask for "focus:"; it tells only of focus
  // gained, while a loss shows in the state change alone.
  if (state == AccessibleTree::Focused && on && wanted("focus:")) {
    emit(node.id, kEventFocus, "Focus", "", 0, 0, g_variant_new_int32(0));
  }
}

}  // namespace ui
