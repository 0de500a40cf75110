// What one call of a screen reader costs on the accessibility bus, answered about the window of a
// conversation of 100 answers, each call a full round trip through a private dbus-daemon:
//   BM_TrivialObjectCall      an object that answers a constant: the bus's own cost per call,
//                             the floor that any toolkit pays;
//   BM_ConversationCall/0     the conversation's objects, nothing changing between calls;
//   BM_ConversationCall/1     the same while the window keeps changing (a waiting text or a
//                             blinking mascot redraws between every two calls).
// The conversation is answered by the bridge itself, joined to a registry of the benchmark's own
// that has one screen reader listening, as Orca does.
// The calls are the ones a screen reader makes most (a name, a state set, the children, a role).
// The target: a conversation's call costs at most twice the trivial object's (GTK's own entry
// answers at about the floor plus its toolkit's share).
#include <benchmark/benchmark.h>

#include <gio/gio.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/conversation/ZubConversationViewController.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubModel.h"
#include "platform/RunLoop.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"
#include "ui/AtSpiBridge.h"
#include "ui/AtSpiObjectServer.h"
#include "ui/Label.h"
#include "ui/PangoTextMeasurer.h"
#include "ui/TableView.h"
#include "ui/TextMeasurer.h"
#include "ui/Window.h"

namespace {

using platform::ManagedObjectContext;

constexpr int kAnswers = 100;

void addAnswer(const std::shared_ptr<ManagedObjectContext>& moc, int number) {
  auto answer = std::dynamic_pointer_cast<ZubAnswer>(moc->insertNewObject(ZubAnswer::entityName()));
  answer->setRequestID("request-" + std::to_string(number));
  answer->setInputText("Where is the nearest station " + std::to_string(number) + "?");
  answer->setSortDate(1.7e9 + number);
  answer->setSent(1.7e9 + number);
  answer->setReceived(1.7e9 + number + 1);
  answer->setTemplate(std::string("answer"));
  answer->setDisplayAnswer("The nearest station is <b>Central</b>, 400 m to the north.");
  answer->setSpokenAnswer("The nearest station is Central, 400 metres to the north.");
  answer->setIsFeedbackSentValue(true);
}

// A client's synchronous-looking call: sent, then the main context run (where the server
// answers) until the reply comes.
bool call(GDBusConnection* client, const char* bus, const std::string& path, const char* interface,
          const char* method, GVariant* parameters, GVariant** kept = nullptr) {
  struct Pending {
    bool done = false;
    bool ok = false;
    GVariant* reply = nullptr;
  } pending;
  g_dbus_connection_call(
      client, bus, path.c_str(), interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* waiting = static_cast<Pending*>(data);
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        waiting->ok = reply != nullptr;
        waiting->reply = reply;
        waiting->done = true;
      },
      &pending);
  while (!pending.done) g_main_context_iteration(nullptr, TRUE);
  if (kept) {
    *kept = pending.reply;
  } else if (pending.reply) {
    g_variant_unref(pending.reply);
  }
  return pending.ok;
}

struct Bus {
  testsupport::PrivateSessionBus daemon;
  GDBusConnection* server = nullptr;
  GDBusConnection* client = nullptr;
  Bus() {
    if (daemon.address().empty()) return;
    server = testsupport::connectToBus(daemon.address());
    client = testsupport::connectToBus(daemon.address());
  }
  ~Bus() {
    if (client) g_object_unref(client);
    if (server) g_object_unref(server);
  }
  bool ok() const { return server && client; }
};

void BM_TrivialObjectCall(benchmark::State& state) {
  Bus bus;
  if (!bus.ok()) {
    state.SkipWithError("no dbus-daemon");
    return;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.a11y.atspi.Accessible'><method name='GetRole'>"
      "<arg direction='out' type='u'/></method></interface></node>",
      nullptr);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
         GDBusMethodInvocation* invocation, gpointer) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 29u));
      },
      nullptr,
      nullptr,
      {nullptr}};
  unsigned id =
      g_dbus_connection_register_object(bus.server, "/org/a11y/atspi/accessible/1",
                                        info->interfaces[0], &vtable, nullptr, nullptr, nullptr);
  const char* name = g_dbus_connection_get_unique_name(bus.server);
  for (auto _ : state) {
    if (!call(bus.client, name, "/org/a11y/atspi/accessible/1", "org.a11y.atspi.Accessible",
              "GetRole", nullptr)) {
      state.SkipWithError("the call failed");
      break;
    }
  }
  g_dbus_connection_unregister_object(bus.server, id);
  g_dbus_node_info_unref(info);
}
BENCHMARK(BM_TrivialObjectCall)->Unit(benchmark::kMicrosecond);

// The accessibility registry as far as the bridge needs it to join: it embeds the application
// (and so learns its bus name) and has one screen reader listening for every object event.
class MiniRegistry {
 public:
  explicit MiniRegistry(GDBusConnection* connection) : connection_(connection) {
    info_ = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.a11y.atspi.Socket'><method name='Embed'>"
        "<arg direction='in' type='(so)'/><arg direction='out' type='(so)'/></method></interface>"
        "<interface name='org.a11y.atspi.Registry'><method name='GetRegisteredEvents'>"
        "<arg direction='out' type='a(ss)'/></method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {&MiniRegistry::onCall, nullptr, nullptr, {}};
    ids_[0] =
        g_dbus_connection_register_object(connection_, "/org/a11y/atspi/accessible/root",
                                          info_->interfaces[0], &vtable, this, nullptr, nullptr);
    ids_[1] =
        g_dbus_connection_register_object(connection_, "/org/a11y/atspi/registry",
                                          info_->interfaces[1], &vtable, this, nullptr, nullptr);
    testsupport::requestBusName(connection_, "org.a11y.atspi.Registry");
  }
  ~MiniRegistry() {
    for (unsigned id : ids_) g_dbus_connection_unregister_object(connection_, id);
    g_dbus_node_info_unref(info_);
  }
  // The embedded application's bus name (empty until embedded).
  const std::string& application() const { return application_; }

 private:
  static void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<MiniRegistry*>(data);
    if (std::string(method) == "Embed") {
      const gchar* bus = nullptr;
      g_variant_get(parameters, "((&s&o))", &bus, nullptr);
      self->application_ = bus;
      g_dbus_method_invocation_return_value(
          invocation,
          g_variant_new("((so))", "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"));
      return;
    }
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new_parsed("([(':1.999', 'object:')],)"));
  }
  GDBusConnection* connection_;
  GDBusNodeInfo* info_ = nullptr;
  unsigned ids_[2] = {0, 0};
  std::string application_;
};

void BM_ConversationCall(benchmark::State& state) {
  ui::TextMeasurer::setCurrent(std::make_shared<ui::PangoTextMeasurer>());
  testsupport::TempDir dir;
  auto opened = platform::PersistentStore::open(dir / "Zub.cd.sqlite", ZubModel::shared());
  Bus bus;
  if (!opened || !bus.ok()) {
    state.SkipWithError("no store or no dbus-daemon");
    return;
  }
  {
    auto moc = ManagedObjectContext::create(*opened);
    for (int i = 0; i < kAnswers; ++i) addAnswer(moc, i);
    moc->save();
  }
  auto main = ManagedObjectContext::create(*opened);
  main->setRetainsRegisteredObjects(true);
  auto window = std::make_shared<ui::Window>();
  auto controller = ZubConversationViewController::create(ui::TableViewStyle::Grouped);
  controller->setManagedObjectContext(main);
  controller->setPersistantStoreManager({});
  controller->view()->setFrame(ui::Rect(0, 44, 320, 474));
  window->addSubview(controller->view());
  auto waiting = std::make_shared<ui::Label>(ui::Rect(8, 520, 200, 20));
  window->addSubview(waiting);
  // The stored answers come from the store's queue; the window shows them once they are in.
  platform::RunLoop::main().runUntil(
      [&] {
        window->layoutIfNeeded();
        return controller->tableView()->numberOfSections() >= kAnswers;
      },
      30);
  window->layoutIfNeeded();
  platform::RunLoop::main().runPending();

  MiniRegistry registry(bus.server);
  setenv("AT_SPI_BUS_ADDRESS", bus.daemon.address().c_str(), 1);
  auto bridge = ui::AtSpiBridge::start(window, {});
  if (!platform::RunLoop::main().runUntil(
          [&] { return bridge->isConnected() && bridge->hasListeners(); }, 30)) {
    state.SkipWithError("the bridge did not join the bus");
    return;
  }
  // Every object of the conversation, as a screen reader walking it finds them.
  std::vector<std::string> paths;
  std::vector<std::string> pending = {ui::AtSpiObjectServer::kRootPath};
  const std::string& app = registry.application();
  while (!pending.empty() && paths.size() < 400) {
    std::string path = pending.back();
    pending.pop_back();
    paths.push_back(path);
    GVariant* children = nullptr;
    call(bus.client, app.c_str(), path, "org.a11y.atspi.Accessible", "GetChildren", nullptr,
         &children);
    if (!children) continue;
    GVariantIter* list = nullptr;
    g_variant_get(children, "(a(so))", &list);
    const gchar* child = nullptr;
    while (g_variant_iter_next(list, "(&s&o)", nullptr, &child)) pending.push_back(child);
    g_variant_iter_free(list);
    g_variant_unref(children);
  }
  const bool changing = state.range(0) == 1;
  size_t next = 0;
  int frame = 0;
  for (auto _ : state) {
    if (changing) {
      state.PauseTiming();
      waiting->setText(++frame % 2 ? "Thinking…" : "Still thinking…");
      window->layoutIfNeeded();
      state.ResumeTiming();
    }
    const std::string& path = paths[next++ % paths.size()];
    bool ok = false;
    switch (next % 4) {
      case 0:
        ok = call(bus.client, app.c_str(), path, "org.freedesktop.DBus.Properties", "Get",
                  g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Name"));
        break;
      case 1:
        ok = call(bus.client, app.c_str(), path, "org.a11y.atspi.Accessible", "GetState", nullptr);
        break;
      case 2:
        ok = call(bus.client, app.c_str(), path, "org.a11y.atspi.Accessible", "GetChildren",
                  nullptr);
        break;
      default:
        ok = call(bus.client, app.c_str(), path, "org.a11y.atspi.Accessible", "GetRole", nullptr);
        break;
    }
    if (!ok) {
      state.SkipWithError("a call failed");
      break;
    }
  }
  state.counters["objects"] = static_cast<double>(paths.size());
  state.counters["sections"] = static_cast<double>(controller->tableView()->numberOfSections());
  bridge.reset();
  unsetenv("AT_SPI_BUS_ADDRESS");
  controller.reset();
  ui::TextMeasurer::setCurrent(nullptr);
}
BENCHMARK(BM_ConversationCall)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
