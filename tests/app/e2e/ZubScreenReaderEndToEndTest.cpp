// Zub as a screen reader meets it: the whole program in a window on a virtual display (Xvfb), in a
// private D-Bus session whose accessibility bus (at-spi2-core's launcher and registry, started by
// D-Bus activation) the test reads through libatspi, as a screen reader does. It reads the main
// screen's tree, asks a spoken question through the record button's action, hears the
// announcement of the answer, and follows the desktop's "a screen reader runs" both ways: an
// answer is spoken aloud (into ZUB_AUDIO_OUTPUT) while no screen reader runs, and not while one
// does. Everything the test starts it ends.
#include <atspi/atspi.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

// Runs the default GLib context (where libatspi delivers events) until `done` holds or `seconds`
// have passed, checking `done` every 50 ms: what it waits for (a file, a tree, an event already
// delivered) comes from other processes, so nothing wakes the test for it.
bool waitFor(const std::function<bool()>& done, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    bool ticked = false;
    GSource* tick = g_timeout_source_new(50);
    g_source_set_callback(
        tick,
        [](gpointer data) {
          *static_cast<bool*>(data) = true;
          return G_SOURCE_REMOVE;
        },
        &ticked, nullptr);
    g_source_attach(tick, nullptr);
    while (!ticked) g_main_context_iteration(nullptr, TRUE);
    g_source_unref(tick);
  }
  return true;
}

std::string text(gchar* owned) {
  std::string result = owned ? owned : "";
  g_free(owned);
  return result;
}

std::string roleName(AtspiAccessible* node) {
  return text(atspi_accessible_get_role_name(node, nullptr));
}
std::string nameOf(AtspiAccessible* node) { return text(atspi_accessible_get_name(node, nullptr)); }

// Every node below `node`, depth first in reading order, with its depth.
void walk(AtspiAccessible* node, int depth,
          const std::function<void(AtspiAccessible*, int)>& visit) {
  visit(node, depth);
  int count = atspi_accessible_get_child_count(node, nullptr);
  for (int i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    if (!child) continue;
    walk(child, depth + 1, visit);
    g_object_unref(child);
  }
}

// The tree as a screen reader lists it: one line per node, "role 'name' (description)" and the
// text of text objects.
std::string describe(AtspiAccessible* root) {
  std::string out;
  walk(root, 0, [&](AtspiAccessible* node, int depth) {
    out += std::string(depth * 2, ' ') + roleName(node) + " '" + nameOf(node) + "'";
    std::string description = text(atspi_accessible_get_description(node, nullptr));
    if (!description.empty()) out += " (" + description + ")";
    if (AtspiText* textIface = atspi_accessible_get_text_iface(node)) {
      out += " text '" + text(atspi_text_get_text(textIface, 0, -1, nullptr)) + "'";
      g_object_unref(textIface);
    }
    out += "\n";
  });
  return out;
}

// The first node below `root` with `role` (a role name) and, when given, `name`; a new reference.
AtspiAccessible* find(AtspiAccessible* root, const std::string& role,
                      const std::optional<std::string>& name = std::nullopt) {
  AtspiAccessible* found = nullptr;
  walk(root, 0, [&](AtspiAccessible* node, int) {
    if (!found && roleName(node) == role && (!name || nameOf(node) == *name)) {
      found = ATSPI_ACCESSIBLE(g_object_ref(node));
    }
  });
  return found;
}

bool hasState(AtspiAccessible* node, AtspiStateType state) {
  AtspiStateSet* set = atspi_accessible_get_state_set(node);
  bool has = atspi_state_set_contains(set, state);
  g_object_unref(set);
  return has;
}

AtspiRect extentsOf(AtspiAccessible* node) {
  AtspiComponent* component = atspi_accessible_get_component_iface(node);
  AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
  AtspiRect result = rect ? *rect : AtspiRect{};
  g_free(rect);
  g_object_unref(component);
  return result;
}

struct Announcements {
  std::vector<std::string> texts;
};

class ZubScreenReaderEndToEndTest : public testing::Test {
 protected:
  void SetUp() override {
    // The session bus, with a runtime directory of its own: the accessibility bus launcher that it
    // starts puts the accessibility bus's socket there, where another test's launcher would take
    // it over.
    const std::filesystem::path runtime = home_.path() / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    bus_.start({"dbus-daemon", "--session", "--nofork", "--print-address=1"},
               {{"XDG_RUNTIME_DIR", runtime.string()}}, pipeFds[1]);
    close(pipeFds[1]);
    address_ = testsupport::readLine(pipeFds[0], 10);
    close(pipeFds[0]);
    ASSERT_FALSE(address_.empty()) << "dbus-daemon did not start";

    // The virtual display: the first free one from :171 to :179.
    for (int display = 171; display <= 179 && display_.empty(); ++display) {
      if (std::filesystem::exists("/tmp/.X" + std::to_string(display) + "-lock")) continue;
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      xvfb_.start({"Xvfb", ":" + std::to_string(display), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", "-displayfd", std::to_string(ready[1])},
                  {}, -1, ready[1]);
      close(ready[1]);
      if (!testsupport::readLine(ready[0], 10).empty()) display_ = ":" + std::to_string(display);
      close(ready[0]);
      if (display_.empty()) xvfb_.stop();
    }
    ASSERT_FALSE(display_.empty()) << "no virtual display could be started";

    // The accessibility bus, as a screen reader finds it.
    session_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_TRUE(session_);
    GVariant* reply = g_dbus_connection_call_sync(
        session_, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, nullptr);
    ASSERT_TRUE(reply) << "no accessibility bus launcher";
    const gchar* a11y = nullptr;
    g_variant_get(reply, "(&s)", &a11y);
    setenv("AT_SPI_BUS_ADDRESS", a11y, 1);
    g_variant_unref(reply);
    ASSERT_EQ(atspi_init(), 0);
    setScreenReaderEnabled(false);
  }

  void TearDown() override {
    zub_.stop();
    if (session_) g_object_unref(session_);
    xvfb_.stop();
    bus_.stop();
  }

  void setScreenReaderEnabled(bool enabled) {
    GVariant* reply = g_dbus_connection_call_sync(
        session_, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "ScreenReaderEnabled",
                      g_variant_new_boolean(enabled)),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_TRUE(reply);
    g_variant_unref(reply);
  }

  void startZub() {
    std::filesystem::create_directories(home_.path() / "library" / "Preferences");
    std::ofstream(home_.path() / "library" / "Preferences" / "zub.json")
        << R"({"ZubTutorialShown": true, "ZubWhatsNewVersion": 1000000})";
    zub_.start({std::string(ZUB_BINARY_DIR) + "/src/zub", "--demo", "--quit-after", "300"},
               {{"ZUB_HOME", home_.path().string()},
                {"DISPLAY", display_},
                {"DBUS_SESSION_BUS_ADDRESS", address_},
                {"SDL_AUDIODRIVER", "dummy"},
                {"ZUB_STANDIN_RECOGNIZER", "fixed"},
                {"ZUB_AUDIO_INPUT", std::string(ZUB_SOURCE_DIR) +
                                        "/tests/fixtures/speech/how-tall-is-the-eiffel-tower.wav"},
                {"ZUB_AUDIO_OUTPUT", spoken().string()}});
  }

  // Zub's application object on the desktop, once it is there (a new reference).
  AtspiAccessible* application() {
    AtspiAccessible* found = nullptr;
    waitFor(
        [&] {
          AtspiAccessible* desktop = atspi_get_desktop(0);
          int count = atspi_accessible_get_child_count(desktop, nullptr);
          for (int i = 0; i < count && !found; ++i) {
            AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (app && nameOf(app) == "Zub" && atspi_accessible_get_child_count(app, nullptr) > 0) {
              found = app;
            } else if (app) {
              g_object_unref(app);
            }
          }
          g_object_unref(desktop);
          return found != nullptr;
        },
        120);
    return found;
  }

  std::filesystem::path spoken() const { return home_.path() / "spoken.wav"; }

  testsupport::TempDir home_;
  testsupport::ChildProcess bus_, xvfb_, zub_;
  std::string address_, display_;
  GDBusConnection* session_ = nullptr;
};

TEST_F(ZubScreenReaderEndToEndTest, AScreenReaderReadsActsAndHearsAnswers) {
  Announcements heard;
  AtspiEventListener* listener = atspi_event_listener_new(
      [](AtspiEvent* event, void* data) {
        auto* announcements = static_cast<Announcements*>(data);
        if (G_VALUE_HOLDS_STRING(&event->any_data)) {
          announcements->texts.emplace_back(g_value_get_string(&event->any_data));
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
      },
      &heard, nullptr);
  ASSERT_TRUE(atspi_event_listener_register(listener, "object:announcement", nullptr));
  startZub();
  AtspiAccessible* app = application();
  ASSERT_TRUE(app) << "Zub did not appear on the accessibility bus";

  // The main screen: the record button with its label and hint, the query field as a text
  // entry, the conversation's table with the welcome answer's row.
  AtspiAccessible* frame = nullptr;
  AtspiAccessible* record = nullptr;
  ASSERT_TRUE(waitFor(
      [&] {
        atspi_accessible_clear_cache(app);
        if (!record) record = find(app, "push button", std::string("Ask"));
        return record != nullptr;
      },
      30))
      << describe(app);
  frame = find(app, "frame");
  ASSERT_TRUE(frame);
  EXPECT_EQ(nameOf(frame), "Zub");
  std::cout << "The main screen as a screen reader reads it:\n" << describe(app);
  EXPECT_EQ(text(atspi_accessible_get_description(record, nullptr)),
            "Starts listening for a spoken question");
  AtspiAccessible* field = find(app, "entry");
  ASSERT_TRUE(field) << describe(app);
  EXPECT_TRUE(hasState(field, ATSPI_STATE_EDITABLE));
  AtspiAccessible* speaker = find(app, "toggle button");
  EXPECT_TRUE(speaker) << "no speaker switch while no screen reader runs\n" << describe(app);
  if (speaker) {
    EXPECT_EQ(nameOf(speaker), "Speak answers");
    g_object_unref(speaker);
  }
  // Every control has a name.
  walk(app, 0, [&](AtspiAccessible* node, int) {
    const std::string role = roleName(node);
    if (role == "push button" || role == "toggle button" || role == "entry" || role == "frame") {
      EXPECT_FALSE(nameOf(node).empty()) << "a " << role << " without a name\n" << describe(app);
    }
  });
  AtspiAccessible* table = find(app, "table");
  ASSERT_TRUE(table) << describe(app);
  EXPECT_GE(atspi_accessible_get_child_count(table, nullptr), 1);

  // Extents are on the screen: the window sits in the middle of the display, the record button
  // at its place in the window's toolbar.
  AtspiRect window = extentsOf(frame);
  AtspiRect button = extentsOf(record);
  EXPECT_GT(window.x, 0);
  const double scale = window.width / 320.0;
  EXPECT_NEAR(button.x, window.x + 6 * scale, 1.5);
  EXPECT_NEAR(button.y, window.y + 521 * scale, 1.5);
  EXPECT_NEAR(button.width, 74 * scale, 1.5);

  // No screen reader runs: the record button's action starts a spoken question, and its answer
  // is announced and spoken aloud.
  AtspiAction* action = atspi_accessible_get_action_iface(record);
  ASSERT_TRUE(action);
  EXPECT_EQ(text(atspi_action_get_action_name(action, 0, nullptr)), "click");
  // The configuration, with the speech service's address, arrives soon after the start.
  ASSERT_TRUE(waitFor(
      [&] {
        if (!atspi_action_do_action(action, 0, nullptr)) return false;
        return waitFor([&] { return hasState(record, ATSPI_STATE_SELECTED); }, 1);
      },
      20))
      << "the record button did not start a spoken question";
  ASSERT_TRUE(waitFor([&] { return !heard.texts.empty(); }, 60))
      << "no announcement\n"
      << (atspi_accessible_clear_cache(app), describe(app));
  const std::string answer = heard.texts.front();
  EXPECT_FALSE(answer.empty());
  atspi_accessible_clear_cache(app);
  AtspiAccessible* row = find(table, "table cell", answer);
  EXPECT_TRUE(row) << "no row reads the announced answer \"" << answer << "\"\n" << describe(app);
  if (row) g_object_unref(row);
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(spoken()); }, 60))
      << "the answer was not spoken aloud";
  const double speakingSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // A screen reader starts: Zub hears of it (its speaker switch leaves the screen), and the next
  // answer is announced but not spoken aloud. That no speech comes is seen by waiting twice as
  // long as the first answer took to be spoken.
  // (A screen reader that starts also asks the registry for the events it follows; the desktop's
  // launcher may not signal the property's change, and then that is how Zub learns of it.)
  setScreenReaderEnabled(true);
  AtspiEventListener* focus = atspi_event_listener_new_simple([](const AtspiEvent*) {}, nullptr);
  ASSERT_TRUE(atspi_event_listener_register(focus, "object:state-changed:focused", nullptr));
  ASSERT_TRUE(waitFor(
      [&] {
        atspi_accessible_clear_cache(app);
        AtspiAccessible* speaker = find(app, "toggle button");
        if (speaker) g_object_unref(speaker);
        return speaker == nullptr;
      },
      20))
      << describe(app);
  std::filesystem::remove(spoken());
  heard.texts.clear();
  ASSERT_TRUE(waitFor(
      [&] {
        if (!atspi_action_do_action(action, 0, nullptr)) return false;
        return waitFor([&] { return hasState(record, ATSPI_STATE_SELECTED); }, 1);
      },
      20));
  ASSERT_TRUE(waitFor([&] { return !heard.texts.empty(); }, 60)) << "no second announcement";
  EXPECT_EQ(heard.texts.front(), answer);
  EXPECT_FALSE(waitFor([&] { return std::filesystem::exists(spoken()); }, 2 * speakingSeconds + 2))
      << "the answer was spoken aloud while a screen reader runs";

  g_object_unref(action);
  g_object_unref(table);
  g_object_unref(field);
  g_object_unref(record);
  g_object_unref(frame);
  g_object_unref(app);
  atspi_event_listener_deregister(focus, "object:state-changed:focused", nullptr);
  g_object_unref(focus);
  atspi_event_listener_deregister(listener, "object:announcement", nullptr);
  g_object_unref(listener);
}

}  // namespace
