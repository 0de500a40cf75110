// The accessible objects as any program on the accessibility bus may call them: a call whose
// arguments are of another type than the method's is refused with an error, the objects go on
// answering, and well-formed calls get their answers. Against a bus of the test's own.
#include "ui/AtSpiObjectServer.h"

#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <memory>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "support/PrivateSessionBus.h"
#include "ui/AccessibleTree.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Window.h"

namespace ui {
namespace {

// A call's outcome: the reply's type, or the error's D-Bus name.
struct Outcome {
  std::string replyType;
  std::string error;
  // Owned by the outcome. Strings read from it with "&s" point into it and last only as long as
  // the outcome does.
  GVariant* reply = nullptr;
  ~Outcome() {
    if (reply) g_variant_unref(reply);
  }
};

// Server and client are two connections of this one process, both served by the default GLib
// context, so a blocking call from the client would keep the server from answering. call()
// therefore runs the context itself.
class AtSpiObjectServerCallsTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body but not TearDown, which is why TearDown checks
    // both connections for null.
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    serverConnection = testsupport::connectToBus(bus.address());
    clientConnection = testsupport::connectToBus(bus.address());
    ASSERT_TRUE(serverConnection && clientConnection);

    label->setText("The weather today");
    window->addSubview(label);
    button->setFrame(Rect(6, 521, 74, 45));
    button->setAccessibilityLabel("Ask");
    window->addSubview(button);
    tree.update();
    server = std::make_unique<AtSpiObjectServer>(
        serverConnection, tree, AtSpiObjectServer::Options{"Zub", nullptr, nullptr});
    std::string failure;
    ASSERT_TRUE(server->registerObjects(failure)) << failure;
  }
  // The server goes first, while the connection it was given still exists.
  void TearDown() override {
    server.reset();
    if (clientConnection) g_object_unref(clientConnection);
    if (serverConnection) g_object_unref(serverConnection);
  }

  std::string pathOf(const std::shared_ptr<View>& view) {
    const AccessibleTree::Node* node = tree.nodeOfView(view.get());
    // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded
    // here and id 0 is used for a null node, which must not be dereferenced.
    EXPECT_TRUE(node);
    return AtSpiObjectServer::pathOf(node ? node->id : 0);
  }

  // Calls `method` on the server's object at `path` with `body` (floating, taken; may be null),
  // running this thread's GLib context (where the server answers) until the reply comes.
  std::unique_ptr<Outcome> call(const std::string& path, const char* interface, const char* method,
                                GVariant* body) {
    // Lives on the stack and is written by the callback through a plain pointer, so call() must
    // not return before done is set.
    struct Pending {
      std::unique_ptr<Outcome> outcome;
      bool done = false;
    } pending;
    // No reply type is given, so GLib accepts a reply of whatever type and the tests compare it
    // themselves. With -1 the default timeout applies, so a server that does not answer ends the
    // wait with an error, not a hang.
    g_dbus_connection_call(
        clientConnection, g_dbus_connection_get_unique_name(serverConnection), path.c_str(),
        interface, method, body, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* waiting = static_cast<Pending*>(data);
          waiting->outcome = std::make_unique<Outcome>();
          GError* error = nullptr;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply) {
            waiting->outcome->replyType = g_variant_get_type_string(reply);
            waiting->outcome->reply = reply;
          } else {
            // Null for an error that did not come over the bus, such as a timeout in GLib; its
            // message is kept instead. The name is a copy to be freed.
            gchar* name = g_dbus_error_get_remote_error(error);
            waiting->outcome->error = name ? name : error->message;
            g_free(name);
            g_error_free(error);
          }
          waiting->done = true;
        },
        &pending);
    while (!pending.done) g_main_context_iteration(nullptr, TRUE);
    // The move is written out because a member of a local is not moved on return by itself and a
    // unique_ptr cannot be copied.
    return std::move(pending.outcome);
  }

  testsupport::PrivateSessionBus bus;
  GDBusConnection* serverConnection = nullptr;
  GDBusConnection* clientConnection = nullptr;
  std::shared_ptr<Window> window = std::make_shared<Window>();
  std::shared_ptr<Label> label = std::make_shared<Label>(Rect(8, 10, 304, 40));
  std::shared_ptr<Button> button = Button::buttonWithType(ButtonType::Custom);
  AccessibleTree tree{window};
  std::unique_ptr<AtSpiObjectServer> server;
};

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// The refused calls go to one server, one after another, and the well-formed calls at the end go
// to it as well, so an object broken by an earlier body would show there.
TEST_F(AtSpiObjectServerCallsTest, CallsWithArgumentsOfAnotherTypeAreRefusedAndTheObjectsGoOn) {
  const std::string root = AtSpiObjectServer::kRootPath;
  const std::string text = pathOf(label);
  const std::string control = pathOf(button);
  struct Case {
    const std::string& path;
    const char* interface;
    const char* method;
    // Bare numbers parse as int32: "(0,)" for GetExtents is of type (i) where the method takes
    // (u), and "(1, 2)" for Contains lacks the coordinate type of (iiu).
    const char* body;  // GVariant text; null for none
  } cases[] = {
      {root, kAccessible, "GetChildAtIndex", nullptr},
      {root, kAccessible, "GetChildAtIndex", "('0',)"},
      {root, kAccessible, "GetChildAtIndex", "(uint32 0,)"},
      {root, kAccessible, "GetChildAtIndex", "(0, 1)"},
      {root, kAccessible, "GetChildren", "(0,)"},
      {root, kApplication, "GetLocale", "('en',)"},
      {control, kComponent, "GetExtents", "(0,)"},
      {control, kComponent, "GetExtents", "(<uint32 0>,)"},
      {control, kComponent, "Contains", "(1, 2)"},
      {control, kComponent, "GetAccessibleAtPoint", "(1, 2, 0)"},
      {control, kComponent, "GetPosition", "('screen',)"},
      {control, kAction, "DoAction", "(uint32 0,)"},
      {control, kAction, "GetName", "('click',)"},
      {text, kText, "GetText", "(0,)"},
      {text, kText, "GetText", "(int64 0, int64 -1)"},
      {text, kText, "GetTextAtOffset", "(0, 1)"},
      {text, kText, "GetCharacterExtents", "(0, 0)"},
      {text, kText, "GetRangeExtents", "(0, 1, 0, 0)"},
      {text, kText, "GetAttributeRun", "(0, 'yes')"},
      {root, kProperties, "Get", "(7, 'Name')"},
      {root, kProperties, "Get", "('org.a11y.atspi.Accessible',)"},
      {root, kProperties, "GetAll", "(@as [],)"},
      {root, kProperties, "Set", "('org.a11y.atspi.Application', 'Id', <'seven'>)"},
      {root, kProperties, "Set", "('org.a11y.atspi.Application', 'Id', <uint32 7>)"},
      {root, kProperties, "Set", "('org.a11y.atspi.Accessible', 'Name', <'renamed'>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.interface) + "." + c.method + " " + (c.body ? c.body : "()") +
                 " on " + c.path);
    GVariant* body = c.body ? g_variant_parse(nullptr, c.body, nullptr, nullptr, nullptr) : nullptr;
    // Without this a misspelt body would be sent as no body at all, and be refused for the wrong
    // reason.
    ASSERT_TRUE(c.body == nullptr || body != nullptr) << "the case's body does not parse";
    auto outcome = call(c.path, c.interface, c.method, body);
    EXPECT_FALSE(outcome->error.empty()) << "answered " << outcome->replyType;
  }

  // Well-formed calls are answered as ever.
  auto child = call(root, kAccessible, "GetChildAtIndex", g_variant_new("(i)", 0));
  EXPECT_EQ(child->replyType, "((so))") << child->error;
  // Offsets count characters and the end is left out: 4 skips "The " and 11 is just past
  // "weather".
  auto words = call(text, kText, "GetText", g_variant_new("(ii)", 4, 11));
  ASSERT_EQ(words->replyType, "(s)") << words->error;
  const gchar* got = nullptr;
  g_variant_get(words->reply, "(&s)", &got);
  EXPECT_STREQ(got, "weather");
  // The property that refused a string and a uint32 above takes an int32, and reading it back
  // shows that the value was kept.
  auto set = call(root, kProperties, "Set",
                  g_variant_new("(ssv)", kApplication, "Id", g_variant_new_int32(7)));
  EXPECT_TRUE(set->error.empty()) << set->error;
  auto id = call(root, kProperties, "Get", g_variant_new("(ss)", kApplication, "Id"));
  ASSERT_EQ(id->replyType, "(v)") << id->error;
  GVariant* value = nullptr;
  g_variant_get(id->reply, "(v)", &value);
  ASSERT_TRUE(g_variant_is_of_type(value, G_VARIANT_TYPE_INT32));
  EXPECT_EQ(g_variant_get_int32(value), 7);
  g_variant_unref(value);
}

// A window shown at twice its size, 100 pixels right and 50 down on the screen: places asked for
// in the window's or the parent's coordinates are screen pixels counted from the window or the
// parent, as the size is (GetSize), and a point given so is found where it is.
TEST_F(AtSpiObjectServerCallsTest, PlacesInEveryCoordinateSystemArePixels) {
  // SetUp's server must go before another registers the same paths on this connection, as GIO
  // refuses a second object for one path and interface.
  server.reset();
  AtSpiObjectServer::Options options{"Zub",
                                     [](const Rect& r) {
                                       // The button at (6, 521) lands at x 100 + 2 * 6 = 112 and y
                                       // 50 + 2 * 521 = 1092, its size becoming 148 x 90.
                                       return Rect(100 + 2 * r.x(), 50 + 2 * r.y(), 2 * r.width(),
                                                   2 * r.height());
                                     },
                                     nullptr};
  server = std::make_unique<AtSpiObjectServer>(serverConnection, tree, options);
  std::string failure;
  ASSERT_TRUE(server->registerObjects(failure)) << failure;
  const std::string control = pathOf(button);  // at (6, 521) 74 x 45 in the window
  struct Case {
    // The window's origin is at (100, 50) on the screen, so 112 and 1092 become 12 and 1042 when
    // counted from it.
    AtspiCoordType type;
    int x, y;
  } cases[] = {
      {ATSPI_COORD_TYPE_SCREEN, 112, 1092},
      {ATSPI_COORD_TYPE_WINDOW, 12, 1042},
      {ATSPI_COORD_TYPE_PARENT, 12, 1042},  // the window is its parent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto extents = call(control, kComponent, "GetExtents", g_variant_new("(u)", c.type));
    ASSERT_EQ(extents->replyType, "((iiii))") << extents->error;
    gint32 x = 0, y = 0, width = 0, height = 0;
    g_variant_get(extents->reply, "((iiii))", &x, &y, &width, &height);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(width, 148);
    EXPECT_EQ(height, 90);
    auto position = call(control, kComponent, "GetPosition", g_variant_new("(u)", c.type));
    ASSERT_EQ(position->replyType, "(ii)") << position->error;
    g_variant_get(position->reply, "(ii)", &x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    // Offsets from the button's corner in pixels: (147, 89) is the last pixel inside 148 x 90, -1
    // lies left of it and 91 below it.
    for (auto [dx, dy, inside] : {std::tuple{1, 1, true}, std::tuple{147, 89, true},
                                  std::tuple{-1, 1, false}, std::tuple{1, 91, false}}) {
      auto contains =
          call(control, kComponent, "Contains", g_variant_new("(iiu)", c.x + dx, c.y + dy, c.type));
      ASSERT_EQ(contains->replyType, "(b)") << contains->error;
      // g_variant_get writes a whole gboolean, which is an int, so a bool would be too small here.
      gboolean answer = false;
      g_variant_get(contains->reply, "(b)", &answer);
      EXPECT_EQ(bool(answer), inside) << dx << ", " << dy;
    }
  }
}

}  // namespace
}  // namespace ui
