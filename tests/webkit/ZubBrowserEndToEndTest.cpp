// The whole program's browser end to end: `zub --demo --headless --script` on the in-process
// stand-in services, in a private data root, once on a private X server (the stand-in's film page
// as the web engine draws it, opened from a list answer that got the engine ready ahead; its link
// to its own top, whose load ends; its offline link's error page, and the same error page after
// the reload button tried that link again; the page opened again from the conversation, and its
// link for Zub asking a question) and once where no display answers (the browser says so, and Zub
// works on). Screenshots are compared with tests/screens/e2e-browser*.png.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ZubRunSupport.h"
#include "support/TempDir.h"
#include "support/XvfbDisplay.h"
#include "ui/Image.h"
#include "ui/ImageComparison.h"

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

// Two screenshots of one run show the same screen (as the references are compared).
void expectSameScreen(const std::filesystem::path& folder, const std::string& name,
                      const std::string& sameAs) {
  SCOPED_TRACE(name + " as " + sameAs);
  auto shot = ui::Image::fromFile(folder / name, 1);
  auto other = ui::Image::fromFile(folder / sameAs, 1);
  ASSERT_TRUE(shot && other);
  ui::ImageComparison difference =
      ui::ImageComparison::between(**shot, **other, zubrun::kChannelTolerance);
  EXPECT_TRUE(difference.withinTolerance(zubrun::kPixelTolerance)) << difference.description();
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
  // The reload tried the failed link again (not the page before it), and the page opened again
  // shows as the first time.
  expectSameScreen(home.path(), "e2e-browser-retried.png", "e2e-browser-error.png");
  expectSameScreen(home.path(), "e2e-browser-again.png", "e2e-browser.png");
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
