// The AT-SPI bridge against a registry of the test's own on a private bus: keys are handed to the
// registry's device event controller only while a screen reader listens for them, exactly as
// typed, and the registry's verdict comes back; a screen reader on the bus is seen by what it
// listens for; answers reach readers that follow announcements as one, and the others as a
// notification that shows; an object named in an event still answers after it left the window.
#include "ui/AtSpiBridge.h"

#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/GLibThread.h"
#include "platform/RunLoop.h"
#include "support/FakeKeyListener.h"
#include "support/PrivateSessionBus.h"
#include "support/ScopedEnvironment.h"
#include "ui/Button.h"
#include "ui/TextField.h"
#include "ui/Window.h"

namespace ui {
namespace {

constexpr double kLimit = 30;

const char* const kRegistryXml = R"XML(
<node>
  <interface name="org.a11y.atspi.Socket">
    <method name="Embed"><arg direction="in" type="(so)"/><arg direction="out" type="(so)"/></method>
  </interface>
  <interface name="org.a11y.atspi.Registry">
    <method name="GetRegisteredEvents"><arg direction="out" type="a(ss)"/></method>
  </interface>
  <interface name="org.a11y.atspi.DeviceEventController">
    <method name="GetKeystrokeListeners"><arg direction="out" type="a(souua(iisi)u(bbb))"/></method>
    <method name="NotifyListenersSync"><arg direction="in" type="(uinnisb)"/><arg direction="out" type="b"/></method>
  </interface>
</node>)XML";

// A key as the registry received it (it takes the keycode and the modifiers as 16-bit numbers, and
// refuses other forms).
struct ReceivedKey {
  uint32_t type;
  int32_t keysym;
  uint32_t keycode;
  uint32_t modifiers;
  int32_t timestamp;
  std::string text;
  bool isText;
  bool operator==(const ReceivedKey&) const = default;
};

// The accessibility registry as an application meets it: it embeds the application, lists and
// announces the event and key listeners (the screen readers' wishes), and answers whether a key
// was consumed (keys whose keysym is in `consumed`; an error for all keys once `failKeys`). Its
// D-Bus work runs on a thread of its own.
class FakeRegistry {
 public:
  explicit FakeRegistry(const std::string& address) {
    thread_.post([this, address] {
      connection_ = testsupport::connectToBus(address);
      if (connection_ == nullptr) return;
      info_ = g_dbus_node_info_new_for_xml(kRegistryXml, nullptr);
      static const GDBusInterfaceVTable vtable = {&FakeRegistry::onCall, nullptr, nullptr, {}};
      const std::pair<const char*, const char*> objects[] = {
          {"/org/a11y/atspi/accessible/root", "org.a11y.atspi.Socket"},
          {"/org/a11y/atspi/registry", "org.a11y.atspi.Registry"},
          {"/org/a11y/atspi/registry/deviceeventcontroller",
           "org.a11y.atspi.DeviceEventController"}};
      for (const auto& [path, interface] : objects) {
        g_dbus_connection_register_object(connection_, path,
                                          g_dbus_node_info_lookup_interface(info_, interface),
                                          &vtable, this, nullptr, nullptr);
      }
      testsupport::requestBusName(connection_, "org.a11y.atspi.Registry");
    });
    thread_.waitUntilIdle();
  }
  ~FakeRegistry() {
    thread_.post([this] {
      if (connection_ == nullptr) return;
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
      g_dbus_node_info_unref(info_);
    });
    thread_.waitUntilIdle();
  }

  bool ok() const { return connection_ != nullptr; }

  // A client asks for `event` ("object:state-changed:focused").
  void addEventListener(const std::string& bus, const std::string& event) {
    thread_.post([this, bus, event] {
      {
        std::lock_guard lock(mutex_);
        events_.emplace_back(bus, event);
      }
      emit("/org/a11y/atspi/registry", "org.a11y.atspi.Registry", "EventListenerRegistered",
           g_variant_new("(ss)", bus.c_str(), event.c_str()));
    });
    thread_.waitUntilIdle();
  }
  // A client (at `bus`, `path`) starts or stops listening for keys.
  void setKeyListener(const std::string& bus, const std::string& path, bool listening) {
    thread_.post([this, bus, path, listening] {
      {
        std::lock_guard lock(mutex_);
        if (listening) {
          keyListeners_.emplace_back(bus, path);
        } else {
          std::erase(keyListeners_, std::pair(bus, path));
        }
      }
      emit("/org/a11y/atspi/registry/deviceeventcontroller", "org.a11y.atspi.DeviceEventListener",
           listening ? "KeystrokeListenerRegistered" : "KeystrokeListenerDeregistered",
           g_variant_new("(@(souua(iisi)u(bbb)))", listener(bus, path)));
    });
    thread_.waitUntilIdle();
  }
  void setConsumed(std::set<int32_t> keysyms) {
    std::lock_guard lock(mutex_);
    consumed_ = std::move(keysyms);
  }
  void setFailKeys(bool fail) {
    std::lock_guard lock(mutex_);
    failKeys_ = fail;
  }
  std::vector<ReceivedKey> keys() {
    std::lock_guard lock(mutex_);
    return keys_;
  }
  bool embedded() {
    std::lock_guard lock(mutex_);
    return embedded_;
  }

 private:
  static GVariant* listener(const std::string& bus, const std::string& path) {
    return g_variant_new("(souu@a(iisi)u(bbb))", bus.c_str(), path.c_str(), 0u, 0u,
                         g_variant_new_array(G_VARIANT_TYPE("(iisi)"), nullptr, 0), 3u, TRUE, FALSE,
                         FALSE);
  }
  void emit(const char* path, const char* interface, const char* member, GVariant* body) {
    g_dbus_connection_emit_signal(connection_, nullptr, path, interface, member, body, nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }
  static void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeRegistry*>(data);
    const std::string name = method;
    std::lock_guard lock(self->mutex_);
    if (name == "Embed") {
      self->embedded_ = true;
      g_dbus_method_invocation_return_value(
          invocation,
          g_variant_new("((so))", "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"));
    } else if (name == "GetRegisteredEvents") {
      GVariantBuilder list;
      g_variant_builder_init(&list, G_VARIANT_TYPE("a(ss)"));
      for (const auto& [bus, event] : self->events_) {
        g_variant_builder_add(&list, "(ss)", bus.c_str(), event.c_str());
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ss))", &list));
    } else if (name == "GetKeystrokeListeners") {
      GVariantBuilder list;
      g_variant_builder_init(&list, G_VARIANT_TYPE("a(souua(iisi)u(bbb))"));
      for (const auto& [bus, path] : self->keyListeners_) {
        g_variant_builder_add_value(&list, listener(bus, path));
      }
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(a(souua(iisi)u(bbb)))", &list));
    } else if (name == "NotifyListenersSync") {
      ReceivedKey key{};
      const gchar* text = nullptr;
      gboolean isText = FALSE;
      gint16 keycode = 0, modifiers = 0;
      g_variant_get(parameters, "((uinni&sb))", &key.type, &key.keysym, &keycode, &modifiers,
                    &key.timestamp, &text, &isText);
      key.keycode = static_cast<uint16_t>(keycode);
      key.modifiers = static_cast<uint16_t>(modifiers);
      key.text = text;
      key.isText = isText;
      self->keys_.push_back(key);
      if (self->failKeys_) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                              "no verdict");
      } else {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(b)", self->consumed_.count(key.keysym) > 0));
      }
    } else {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                            "unknown");
    }
  }

  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::vector<std::pair<std::string, std::string>> keyListeners_;
  std::set<int32_t> consumed_;
  bool failKeys_ = false;
  bool embedded_ = false;
  std::vector<ReceivedKey> keys_;
  platform::GLibThread thread_{"fake-registry"};
};

// A screen reader's own connection to the bus, on the test's thread: it hears the bridge's events
// and asks its objects, with replies and signals arriving through the main loop.
class ReaderConnection {
 public:
  struct Event {
    std::string sender, path, member, detail;
    int detail1 = 0;
    GVariant* data = nullptr;  // owned
    std::string interface;
    int detail2 = 0;
  };

  explicit ReaderConnection(const std::string& address) {
    connection_ = testsupport::connectToBus(address);
    subscription_ = g_dbus_connection_signal_subscribe(
        connection_, nullptr, nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
           const gchar* member, GVariant* parameters, gpointer data) {
          if (!g_str_has_prefix(interface, "org.a11y.atspi.Event.")) return;
          if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(siiva{sv})"))) return;
          Event event{sender, path, member, "", 0, nullptr, interface, 0};
          const gchar* detail = nullptr;
          g_variant_get(parameters, "(&siiv@a{sv})", &detail, &event.detail1, &event.detail2,
                        &event.data, nullptr);
          event.detail = detail;
          static_cast<ReaderConnection*>(data)->events_.push_back(event);
        },
        this, nullptr);
  }
  ~ReaderConnection() {
    for (Event& event : events_) g_variant_unref(event.data);
    g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    g_object_unref(connection_);
  }
  std::vector<Event>& events() { return events_; }

  // Calls a method and waits for its reply (nullptr on an error); the reply is owned.
  GVariant* call(const std::string& bus, const std::string& path, const char* interface,
                 const char* method, GVariant* parameters) {
    struct Reply {
      bool done = false;
      GVariant* value = nullptr;
    } reply;
    g_dbus_connection_call(
        connection_, bus.c_str(), path.c_str(), interface, method, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* reply = static_cast<Reply*>(data);
          reply->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          reply->done = true;
        },
        &reply);
    platform::RunLoop::main().runUntil([&] { return reply.done; }, kLimit);
    return reply.value;
  }
  // What the object at `path` on `bus` says its role, name and states are.
  struct Object {
    uint32_t role = 0;
    std::string name;
    std::vector<uint32_t> states;
    bool answered = false;
  };
  Object ask(const std::string& bus, const std::string& path) {
    Object object;
    GVariant* role = call(bus, path, "org.a11y.atspi.Accessible", "GetRole", nullptr);
    GVariant* name = call(bus, path, "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Name"));
    GVariant* states = call(bus, path, "org.a11y.atspi.Accessible", "GetState", nullptr);
    object.answered = role && name && states;
    if (role) {
      g_variant_get(role, "(u)", &object.role);
      g_variant_unref(role);
    }
    if (name) {
      GVariant* value = nullptr;
      g_variant_get(name, "(v)", &value);
      object.name = g_variant_get_string(value, nullptr);
      g_variant_unref(value);
      g_variant_unref(name);
    }
    if (states) {
      GVariantIter* words = nullptr;
      g_variant_get(states, "(au)", &words);
      uint32_t word = 0;
      while (g_variant_iter_next(words, "u", &word)) object.states.push_back(word);
      g_variant_iter_free(words);
      g_variant_unref(states);
    }
    return object;
  }

 private:
  GDBusConnection* connection_ = nullptr;
  unsigned subscription_ = 0;
  std::vector<Event> events_;
};

bool hasState(const std::vector<uint32_t>& words, AtspiStateType state) {
  const size_t word = static_cast<size_t>(state) / 32;
  return word < words.size() && (words[word] >> (static_cast<uint32_t>(state) % 32)) & 1u;
}

class AtSpiBridgeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    registry_ = std::make_unique<FakeRegistry>(bus_.address());
    ASSERT_TRUE(registry_->ok());
    environment_.set("AT_SPI_BUS_ADDRESS", bus_.address());
    button_ = Button::buttonWithType(ButtonType::Custom);
    button_->setFrame(Rect(10, 10, 80, 40));
    button_->setAccessibilityLabel("Ask");
    window_->addSubview(button_);
  }

  // Starts the bridge and waits until the registry embedded it.
  void startBridge() {
    AtSpiBridge::Options options;
    options.listenersChanged = [this] { ++listenerChanges_; };
    bridge_ = AtSpiBridge::start(window_, options);
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return bridge_->isConnected() && registry_->embedded(); }, kLimit));
  }

  // Offers `key` and waits for the verdict.
  std::optional<bool> offer(const AccessibleKeyEvent& key) {
    std::optional<bool> verdict;
    bridge_->offerKey(key, [&](bool consumed) { verdict = consumed; });
    platform::RunLoop::main().runUntil([&] { return verdict.has_value(); }, kLimit);
    return verdict;
  }

  testsupport::PrivateSessionBus bus_;
  testsupport::ScopedEnvironment environment_;
  std::unique_ptr<FakeRegistry> registry_;
  std::shared_ptr<Window> window_ = std::make_shared<Window>();
  std::shared_ptr<Button> button_;
  std::shared_ptr<AtSpiBridge> bridge_;
  int listenerChanges_ = 0;
};

AccessibleKeyEvent key(bool pressed, uint32_t keysym, uint32_t keycode, uint32_t modifiers,
                       const std::string& text, bool isText) {
  AccessibleKeyEvent event;
  event.pressed = pressed;
  event.keysym = keysym;
  event.keycode = keycode;
  event.modifiers = modifiers;
  event.timestamp = 4242;
  event.text = text;
  event.isText = isText;
  return event;
}

TEST_F(AtSpiBridgeTest, KeysGoToTheRegistryOnlyWhileAScreenReaderListensForThem) {
  startBridge();
  // Nobody listens: the verdict is given at once, and the registry is not asked.
  bool answered = false;
  bridge_->offerKey(key(true, 'a', 38, 0, "a", true), [&](bool consumed) {
    answered = true;
    EXPECT_FALSE(consumed);
  });
  EXPECT_TRUE(answered);

  // A screen reader listens for keys; it consumes its own command key (Insert, 0xff63).
  registry_->setConsumed({0xff63});
  const int changes = listenerChanges_;
  testsupport::FakeKeyListener reader(bus_.address());
  registry_->setKeyListener(reader.busName(), "/org/a11y/atspi/listeners/0", true);
  ASSERT_TRUE(
      platform::RunLoop::main().runUntil([&] { return listenerChanges_ > changes; }, kLimit));
  EXPECT_TRUE(bridge_->hasScreenReader());

  struct Case {
    AccessibleKeyEvent key;
    bool consumed;
  };
  const Case cases[] = {
      {key(true, 'a', 38, 0, "a", true), false},
      {key(false, 'a', 38, 0, "a", true), false},
      {key(true, 'A', 38, 1, "A", true), false},
      {key(true, 0xff09, 23, 0, "Tab", false), false},
      {key(true, 0xff63, 118, 0, "Insert", false), true},
      {key(true, 0xe9, 47, 0, "\xC3\xA9", true), false},  // é
  };
  std::vector<ReceivedKey> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.text);
    EXPECT_EQ(offer(c.key), std::optional<bool>(c.consumed));
    expected.push_back({c.key.pressed ? 0u : 1u, static_cast<int32_t>(c.key.keysym), c.key.keycode,
                        c.key.modifiers, 4242, c.key.text, c.key.isText});
  }
  EXPECT_EQ(registry_->keys(), expected);

  // The registry fails: the key is not consumed (it reaches the window).
  registry_->setFailKeys(true);
  EXPECT_EQ(offer(key(true, 0xff63, 118, 0, "Insert", false)), std::optional<bool>(false));

  // The screen reader stops listening for keys: they stay with the window again.
  registry_->setKeyListener(reader.busName(), "/org/a11y/atspi/listeners/0", false);
  ASSERT_TRUE(
      platform::RunLoop::main().runUntil([&] { return !bridge_->hasScreenReader(); }, kLimit));
  const size_t asked = registry_->keys().size();
  answered = false;
  bridge_->offerKey(key(true, 'b', 56, 0, "b", true), [&](bool) { answered = true; });
  EXPECT_TRUE(answered);
  EXPECT_EQ(registry_->keys().size(), asked);
}

TEST_F(AtSpiBridgeTest, KeyListenersPresentAtTheStartAreFound) {
  testsupport::FakeKeyListener reader(bus_.address());
  registry_->setKeyListener(reader.busName(), "/org/a11y/atspi/listeners/3", true);
  startBridge();
  ASSERT_TRUE(
      platform::RunLoop::main().runUntil([&] { return bridge_->hasScreenReader(); }, kLimit));
  EXPECT_EQ(offer(key(true, 'x', 53, 0, "x", true)), std::optional<bool>(false));
  EXPECT_EQ(registry_->keys().size(), 1u);
}

TEST_F(AtSpiBridgeTest, AScreenReaderIsSeenByWhatItListensFor) {
  startBridge();
  struct Case {
    const char* event;
    bool screenReader;
  };
  // Each case adds to the ones before it.
  const Case cases[] = {
      {"object:announcement", false},          // any client may want announcements
      {"object:children-changed", false},      // or changes of the tree
      {"object:state-changed:focused", true},  // following the focus is a screen reader's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    const int changes = listenerChanges_;
    registry_->addEventListener(":1.77", c.event);
    ASSERT_TRUE(
        platform::RunLoop::main().runUntil([&] { return listenerChanges_ > changes; }, kLimit));
    EXPECT_EQ(bridge_->hasScreenReader(), c.screenReader);
  }
}

TEST_F(AtSpiBridgeTest, FocusEventListenersCountToo) {
  registry_->addEventListener(":1.78", "focus:");
  startBridge();
  ASSERT_TRUE(
      platform::RunLoop::main().runUntil([&] { return bridge_->hasScreenReader(); }, kLimit));
}

TEST_F(AtSpiBridgeTest, AnswersReachReadersAsAnnouncementsOrAsANotification) {
  ReaderConnection reader(bus_.address());
  startBridge();
  const std::string answer = "The Eiffel Tower is 330 metres tall.";
  auto listen = [&](const char* event) {
    const int changes = listenerChanges_;
    registry_->addEventListener(":1.60", event);
    ASSERT_TRUE(
        platform::RunLoop::main().runUntil([&] { return listenerChanges_ > changes; }, kLimit));
  };

  // A reader that follows what shows, but not announcements: a notification says the answer.
  listen("object:state-changed:showing");
  bridge_->announce(answer);
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !reader.events().empty(); }, kLimit));
  ReaderConnection::Event shown = reader.events().back();
  EXPECT_EQ(shown.member, "StateChanged");
  EXPECT_EQ(shown.detail, "showing");
  EXPECT_EQ(shown.detail1, 1);
  auto notice = reader.ask(shown.sender, shown.path);
  ASSERT_TRUE(notice.answered);
  EXPECT_EQ(notice.role, uint32_t(ATSPI_ROLE_NOTIFICATION));
  EXPECT_EQ(notice.name, answer);
  EXPECT_TRUE(hasState(notice.states, ATSPI_STATE_SHOWING));
  EXPECT_TRUE(hasState(notice.states, ATSPI_STATE_VISIBLE));

  // A reader that follows announcements hears the answer once, as an announcement.
  listen("object:announcement");
  const size_t before = reader.events().size();
  bridge_->announce("Yes");
  ASSERT_TRUE(
      platform::RunLoop::main().runUntil([&] { return reader.events().size() > before; }, kLimit));
  // Anything else would have been sent before the announcement.
  ASSERT_EQ(reader.events().size(), before + 1);
  const ReaderConnection::Event& announced = reader.events().back();
  EXPECT_EQ(announced.member, "Announcement");
  ASSERT_TRUE(g_variant_is_of_type(announced.data, G_VARIANT_TYPE_STRING));
  EXPECT_STREQ(g_variant_get_string(announced.data, nullptr), "Yes");
}

TEST_F(AtSpiBridgeTest, AnObjectNamedInARemovalStillAnswers) {
  ReaderConnection reader(bus_.address());
  startBridge();
  registry_->addEventListener(":1.61", "object:children-changed");
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return listenerChanges_ > 0; }, kLimit));
  button_->removeFromSuperview();
  ReaderConnection::Event removed;
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [&] {
        for (const auto& event : reader.events()) {
          if (event.member == "ChildrenChanged" && event.detail == "remove") removed = event;
        }
        return removed.data != nullptr;
      },
      kLimit));
  ASSERT_TRUE(g_variant_is_of_type(removed.data, G_VARIANT_TYPE("(so)")));
  const gchar* bus = nullptr;
  const gchar* path = nullptr;
  g_variant_get(removed.data, "(&s&o)", &bus, &path);
  auto gone = reader.ask(bus, path);
  ASSERT_TRUE(gone.answered) << "the removed child is dead: " << path;
  EXPECT_EQ(gone.role, uint32_t(ATSPI_ROLE_PUSH_BUTTON));
  EXPECT_EQ(gone.name, "Ask");
  EXPECT_FALSE(hasState(gone.states, ATSPI_STATE_SHOWING));
  EXPECT_FALSE(hasState(gone.states, ATSPI_STATE_DEFUNCT));
}

// An event as a line: "Window:Activate root", "Object:StateChanged:focused=1 field".
std::string describe(const ReaderConnection::Event& event, const std::string& rootPath,
                     const std::string& fieldPath) {
  std::string interface = event.interface.substr(event.interface.rfind('.') + 1);
  std::string line = interface + ":" + event.member;
  if (!event.detail.empty()) line += ":" + event.detail + "=" + std::to_string(event.detail1);
  if (event.path == rootPath) line += " root";
  if (event.path == fieldPath) line += " field";
  return line;
}

TEST_F(AtSpiBridgeTest, TheWindowIsActivatedWithItsFocusedControlWhenAReaderComesAndOnReturn) {
  auto field = std::make_shared<TextField>(Rect(80, 520, 236, 45));
  field->setAccessibilityLabel("Ask a question");
  window_->addSubview(field);
  // Nothing has the focus: typing goes to the query field, so it is the one focused.
  window_->setDefaultTextResponder(field);
  ReaderConnection reader(bus_.address());
  startBridge();
  // A reader asks for its events one at a time; it hears of the window once it follows both the
  // window and the focus.
  for (const char* event : {"focus:", "object:state-changed", "window:"}) {
    const int changes = listenerChanges_;
    registry_->addEventListener(":1.70", event);
    ASSERT_TRUE(
        platform::RunLoop::main().runUntil([&] { return listenerChanges_ > changes; }, kLimit));
  }
  // The window is the object activated, the field the one focused.
  std::string rootPath, fieldPath, sender;
  auto heard = [&](size_t count) {
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return reader.events().size() >= count; },
                                                   kLimit));
    for (const auto& event : reader.events()) {
      if (event.member == "Activate") rootPath = event.path;
      if (event.member == "Focus") fieldPath = event.path;
      sender = event.sender;
    }
    std::vector<std::string> lines;
    for (const auto& event : reader.events()) lines.push_back(describe(event, rootPath, fieldPath));
    reader.events().clear();
    return lines;
  };
  const std::vector<std::string> told = {
      "Object:StateChanged:active=1 root", "Window:Activate root",
      "Object:StateChanged:focused=1 field", "Focus:Focus field"};
  EXPECT_EQ(heard(4), told);
  ASSERT_NE(rootPath, fieldPath);
  // The focused object says so, as the field it is.
  auto shown = reader.ask(sender, fieldPath);
  EXPECT_EQ(shown.role, uint32_t(ATSPI_ROLE_ENTRY));
  EXPECT_EQ(shown.name, "Ask a question");
  EXPECT_TRUE(hasState(shown.states, ATSPI_STATE_FOCUSED));

  // Another window takes the keyboard, and Zub's comes back (Alt+Tab).
  bridge_->setWindowActive(false);
  EXPECT_EQ(heard(3),
            (std::vector<std::string>{"Object:StateChanged:active=0 root", "Window:Deactivate root",
                                      "Object:StateChanged:focused=0 field"}));
  bridge_->setWindowActive(true);
  EXPECT_EQ(heard(4),
            (std::vector<std::string>{"Object:StateChanged:active=1 root", "Window:Activate root",
                                      "Object:StateChanged:focused=1 field", "Focus:Focus field"}));
}

// A screen reader that runs before Zub starts (Orca at login) hears the window and its focused
// control as soon as Zub is on the bus.
TEST_F(AtSpiBridgeTest, AReaderThatCameFirstHearsTheWindowOnceTheBridgeJoins) {
  auto field = std::make_shared<TextField>(Rect(80, 520, 236, 45));
  window_->addSubview(field);
  window_->setDefaultTextResponder(field);
  ReaderConnection reader(bus_.address());
  for (const char* event : {"focus:", "object:state-changed", "window:"}) {
    registry_->addEventListener(":1.70", event);
  }
  startBridge();
  ASSERT_TRUE(
      platform::RunLoop::main().runUntil([&] { return reader.events().size() >= 4; }, kLimit));
  std::vector<std::string> members;
  for (const auto& event : reader.events()) members.push_back(event.member);
  EXPECT_EQ(members,
            (std::vector<std::string>{"StateChanged", "Activate", "StateChanged", "Focus"}));
}

TEST_F(AtSpiBridgeTest, AFieldTellsEachEditCaretMoveAndSelectionAndAnswersForThem) {
  auto field = std::make_shared<TextField>(Rect(80, 520, 236, 45));
  window_->addSubview(field);
  ReaderConnection reader(bus_.address());
  startBridge();
  for (const char* event :
       {"object:text-changed", "object:text-caret-moved", "object:text-selection-changed"}) {
    const int changes = listenerChanges_;
    registry_->addEventListener(":1.71", event);
    ASSERT_TRUE(
        platform::RunLoop::main().runUntil([&] { return listenerChanges_ > changes; }, kLimit));
  }
  ASSERT_TRUE(field->becomeFirstResponder());
  struct Step {
    std::vector<KeyChord> keys;
    std::string text;  // typed after the keys
    std::vector<std::string> heard;
  };
  const Step steps[] = {
      {{},
       "ab",
       {"TextChanged:insert 0 1 a", "TextCaretMoved 1", "TextChanged:insert 1 1 b",
        "TextCaretMoved 2"}},
      {{KeyChord{Key::Left}}, "", {"TextCaretMoved 1"}},
      {{KeyChord{Key::Home}}, "", {"TextCaretMoved 0"}},
      {{KeyChord{Key::Right, 0, KeyModifierShift}},
       "",
       {"TextSelectionChanged 0", "TextCaretMoved 1"}},
      {{KeyChord{Key::Delete}},
       "",
       {"TextChanged:delete 0 1 a", "TextSelectionChanged 0", "TextCaretMoved 0"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.heard.front());
    reader.events().clear();
    for (const KeyChord& key : step.keys) window_->pressKey(key);
    // One refresh per character, as when each is typed in its own key press.
    for (char c : step.text) {
      window_->typeText(std::string(1, c));
      bridge_->refresh();
    }
    bridge_->refresh();
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return reader.events().size() >= step.heard.size(); }, kLimit));
    std::vector<std::string> heard;
    for (const auto& event : reader.events()) {
      std::string line = event.member + (event.detail.empty() ? "" : ":" + event.detail) + " " +
                         std::to_string(event.detail1);
      if (event.member == "TextChanged") {
        line +=
            " " + std::to_string(event.detail2) + " " + g_variant_get_string(event.data, nullptr);
      }
      heard.push_back(line);
    }
    // In the order a desktop field tells them: the text, the selection, the caret.
    EXPECT_EQ(heard, step.heard);
  }
}

TEST_F(AtSpiBridgeTest, ErrorsAreAnnouncedAssertivelyAndTheRestPolitely) {
  ReaderConnection reader(bus_.address());
  startBridge();
  const int changes = listenerChanges_;
  registry_->addEventListener(":1.72", "object:announcement");
  ASSERT_TRUE(
      platform::RunLoop::main().runUntil([&] { return listenerChanges_ > changes; }, kLimit));
  bridge_->announce("Sorry, I didn't catch that.");
  bridge_->announce("No microphone was found.", true);
  ASSERT_TRUE(
      platform::RunLoop::main().runUntil([&] { return reader.events().size() >= 2; }, kLimit));
  // AT-SPI's politeness: 1 polite, 2 assertive.
  EXPECT_EQ(reader.events()[0].detail1, 1);
  EXPECT_EQ(reader.events()[1].detail1, 2);
}

}  // namespace
}  // namespace ui
