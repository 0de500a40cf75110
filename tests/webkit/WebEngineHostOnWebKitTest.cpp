// What the web engine starts and says on the machine around it, each in a process of its own
// (the engine starts once a process): where bubblewrap cannot run, the pages are shown without a
// sandbox and that is said once; where there is no session bus, showing a page starts none (no
// "autolaunch" of a bus, nor the accessibility daemons such a bus would start); the toolkit reads
// the engine's own small theme, which holds the default theme's colours that the engine reads.
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/RunLoop.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "ui/HeadlessHost.h"
#include "ui/Window.h"
#include "ui/web/EngineWebView.h"
#include "ui/web/WebEngineLoader.h"
#include "webkit/EngineDisplay.h"

namespace {

constexpr double kLimit = 60;

class WebEngineHostOnWebKitTest : public testing::Test {
 protected:
  void SetUp() override {
    if (ui::WebEngineLoader::wasLoaded()) GTEST_SKIP() << "needs a process of its own";
    const char* path = std::getenv("PATH");
    environment_.set("PATH", programs_.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
    server_.setDefaultReply([] {
      testsupport::ScriptedReply reply;
      reply.contentType = "text/html";
      reply.body = "<!doctype html><title>Shown</title><p>A page</p>";
      return reply;
    }());
    ASSERT_TRUE(server_.start());
    ui::WebEngineLoader::setNoticeHandler([this](const std::string& notice) {
      std::lock_guard<std::mutex> lock(mutex_);
      said_.push_back(notice);
    });
    window_->makeKeyWindow();
  }

  void TearDown() override {
    ui::WebEngineLoader::setNoticeHandler({});
    for (auto& view : views_) view->removeFromSuperview();
    views_.clear();
    platform::RunLoop::main().runPending();
  }

  // A program of the test's own, first on PATH: a shell script.
  void addProgram(const std::string& name, const std::string& script) {
    std::filesystem::path file = programs_.path() / name;
    std::ofstream(file) << "#!/bin/sh\n" << script;
    chmod(file.c_str(), 0755);
  }

  // Shows a page in a web view of its own, until it has loaded.
  void showPage() {
    auto view = std::make_shared<ui::EngineWebView>(window_->bounds());
    window_->addSubview(view);
    views_.push_back(view);
    view->loadRequest(*platform::Url::parse(server_.url("/")));
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return view->title() == "Shown" && !view->isLoading(); }, kLimit));
  }

  std::vector<std::string> saidWith(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> found;
    for (const std::string& line : said_) {
      if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  testsupport::ScopedEnvironment environment_;
  testsupport::TempDir programs_;
  testsupport::TestHttpServer server_;
  std::mutex mutex_;
  std::vector<std::string> said_;
  std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>();
  ui::HeadlessHost host_{window_};
  std::vector<std::shared_ptr<ui::EngineWebView>> views_;
};

TEST_F(WebEngineHostOnWebKitTest, WithoutASandboxPagesAreShownAndThatIsSaidOnce) {
  // A bubblewrap that cannot make its namespaces, as in some containers.
  addProgram("bwrap", "echo 'bwrap: No permissions to create new namespace' >&2\nexit 1\n");
  ASSERT_TRUE(testsupport::useEngineDisplay());
  showPage();
  showPage();
  std::vector<std::string> said = saidWith("without a sandbox");
  ASSERT_EQ(said.size(), 1u) << testing::PrintToString(said_);
  EXPECT_NE(said[0].find("No permissions to create new namespace"), std::string::npos) << said[0];
}

TEST_F(WebEngineHostOnWebKitTest, WithoutASessionBusShowingAPageStartsNone) {
  // Where nothing names a bus, a library would start one with dbus-launch: this one notes it.
  testsupport::TempDir runtime;
  chmod(runtime.path().c_str(), 0700);
  environment_.unset("DBUS_SESSION_BUS_ADDRESS");
  environment_.set("XDG_RUNTIME_DIR", runtime.path().string());
  std::filesystem::path record = programs_.path() / "launched";
  addProgram("dbus-launch", "echo \"$@\" >> '" + record.string() + "'\nexit 1\n");
  ASSERT_TRUE(testsupport::useEngineDisplay());
  showPage();
  EXPECT_FALSE(std::filesystem::exists(record)) << [&] {
    std::ifstream in(record);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
}

// The default theme's rules take the main loop 25 ms to read as the engine starts; the engine's
// own theme is read instead, and it gives the engine the same colours.
TEST_F(WebEngineHostOnWebKitTest, TheToolkitReadsTheEnginesOwnThemeWithTheDefaultsColours) {
  environment_.unset("GTK_THEME");
  ASSERT_TRUE(testsupport::useEngineDisplay());
  showPage();
  // The colours as a widget of the process sees them, and as the default theme has them.
  auto colourIn = [](GtkStyleProvider* theme, const char* colour) {
    GtkStyleContext* context = gtk_style_context_new();
    GtkWidgetPath* path = gtk_widget_path_new();
    gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
    gtk_style_context_set_path(context, path);
    gtk_widget_path_unref(path);
    if (theme != nullptr) {
      gtk_style_context_add_provider(context, theme, GTK_STYLE_PROVIDER_PRIORITY_SETTINGS + 1);
    } else {
      gtk_style_context_set_screen(context, gdk_screen_get_default());
    }
    GdkRGBA rgba{};
    bool found = gtk_style_context_lookup_color(context, colour, &rgba);
    g_object_unref(context);
    gchar* text = found ? gdk_rgba_to_string(&rgba) : nullptr;
    std::string result = text ? text : "none";
    g_free(text);
    return result;
  };
  GtkCssProvider* defaultTheme = gtk_css_provider_get_named("Adwaita", nullptr);
  for (const char* colour : {"theme_base_color", "theme_selected_bg_color"}) {
    SCOPED_TRACE(colour);
    std::string expected = colourIn(GTK_STYLE_PROVIDER(defaultTheme), colour);
    EXPECT_NE(expected, "none");
    EXPECT_EQ(colourIn(nullptr, colour), expected);
  }
  // The rest of the default theme is not read.
  EXPECT_NE(colourIn(GTK_STYLE_PROVIDER(defaultTheme), "theme_fg_color"), "none");
  EXPECT_EQ(colourIn(nullptr, "theme_fg_color"), "none");
}

}  // namespace
