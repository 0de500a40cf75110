// The settings the web engine needs in the process's environment stay the engine's: the programs
// Zub starts (the desktop's opener, and what it opens) get the environment without them, unless
// the user had set them.
#include "ui/web/WebEngineLoader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/RunLoop.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "ui/UrlOpener.h"

namespace ui {
namespace {

bool has(const std::vector<std::string>& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

TEST(WebEngineLoaderTest, TheEnginesSettingsStayOutOfTheProgramsZubStarts) {
  testsupport::ScopedEnvironment environment;
  environment.unset("WEBKIT_DISABLE_DMABUF_RENDERER");
  environment.set("GDK_GL", "always");  // the user's own
  environment.set("ZUB_TEST_OTHER", "kept");
  WebEngineLoader::prepareProcess();
  // The engine sees its settings; the user's own setting wins.
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  EXPECT_STREQ(std::getenv("GDK_GL"), "always");

  std::vector<std::string> children = WebEngineLoader::childEnvironment();
  EXPECT_TRUE(std::none_of(children.begin(), children.end(), [](const std::string& entry) {
    return entry.rfind("WEBKIT_DISABLE_DMABUF_RENDERER=", 0) == 0;
  }));
  EXPECT_TRUE(has(children, "GDK_GL=always"));
  EXPECT_TRUE(has(children, "ZUB_TEST_OTHER=kept"));

  // The desktop's opener is started in that environment.
  testsupport::TempDir folder;
  std::filesystem::path script = folder.path() / "xdg-open";
  std::filesystem::path record = folder.path() / "environment";
  std::ofstream(script) << "#!/bin/sh\nenv > '" << record.string() << ".part' && mv '"
                        << record.string() << ".part' '" << record.string() << "'\n";
  chmod(script.c_str(), 0755);
  environment.set("PATH", folder.path().string() + ":/usr/bin:/bin");
  std::optional<bool> opened;
  ASSERT_TRUE(XdgUrlOpener().open("mailto:a@example.org", [&](bool ok) { opened = ok; }));
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return opened.has_value(); }, 30));
  EXPECT_TRUE(*opened);
  ASSERT_TRUE(std::filesystem::exists(record));
  std::ifstream in(record);
  std::vector<std::string> seen;
  for (std::string line; std::getline(in, line);) seen.push_back(line);
  EXPECT_TRUE(has(seen, "GDK_GL=always"));
  EXPECT_TRUE(has(seen, "ZUB_TEST_OTHER=kept"));
  EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](const std::string& entry) {
    return entry.rfind("WEBKIT_DISABLE_DMABUF_RENDERER=", 0) == 0;
  }));
}

}  // namespace
}  // namespace ui
