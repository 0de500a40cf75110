// The whole program's browser end to end: `zub --demo --headless --script` on the in-process
// stand-in services, in a private data root, once on a private X server (the stand-in's film page
// as the web engine draws it, its offline link's error page, the page back after it, and its link
// for Zub asking a question) and once where no display answers (the browser says so, and Zub works
// on). Screenshots are compared with tests/screens/e2e-browser*.png.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ZubRunSupport.h"
#include "support/TempDir.h"
#include "support/XvfbDisplay.h"

namespace {

zubrun::ZubRun runScript(const std::filesystem::path& home, const std::string& name,
                         std::vector<std::pair<std::string, std::string>> environment) {
  zubrun::ZubRunOptions options;
  options.environment = std::move(environment);
  options.environment.emplace_back("ZUB_AUDIO_OUTPUT", "null");
  options.directory = home;
  std::string script = std::string(ZUB_SOURCE_DIR) + "/tests/scripts/" + name;
  return zubrun::runZub(home.string(), {"--demo", "--headless", "--script", script}, "", 180,
                        options);
}

TEST(ZubBrowserEndToEndTest, APageItsErrorPageAndItsLinkForZubOnADisplay) {
  const testsupport::XvfbDisplay& display = testsupport::XvfbDisplay::shared();
  ASSERT_TRUE(display.ok()) << display.error();
  testsupport::TempDir home;
  auto result = runScript(home.path(), "e2e-browser.zubscript",
                          {{"DISPLAY", display.name()}, {"WAYLAND_DISPLAY", ""}});
  ASSERT_EQ(result.status, 0) << testing::PrintToString(result.lines);
  EXPECT_EQ(result.linesStartingWith("Q: "),
            (std::vector<std::string>{"What films did Ridley Scott direct?", "Who wrote Alien?"}));
  EXPECT_EQ(result.linesStartingWith("A: ").size(), 2u);
  zubrun::expectScreenMatchesReference(home.path(), "e2e-browser.png");
  zubrun::expectScreenMatchesReference(home.path(), "e2e-browser-error.png");
}

TEST(ZubBrowserEndToEndTest, WithoutADisplayTheBrowserSaysSoAndZubWorksOn) {
  testsupport::TempDir home;
  auto result = runScript(home.path(), "e2e-browser-no-display.zubscript",
                          {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"GDK_BACKEND", "x11"}});
  ASSERT_EQ(result.status, 0) << testing::PrintToString(result.lines);
  EXPECT_EQ(result.linesStartingWith("Q: "),
            (std::vector<std::string>{"What films did Ridley Scott direct?", "Tell me a joke"}));
  EXPECT_EQ(result.linesStartingWith("A: ").size(), 2u);
  zubrun::expectScreenMatchesReference(home.path(), "e2e-browser-no-display.png");
}

}  // namespace
