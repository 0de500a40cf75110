// The conversation's look, end to end: `zub --demo --headless` asks one question of every kind the
// stand-in answers, scrolls back through the conversation, and each screenshot is compared with
// its reference picture in tests/screens. After an intended change of the look, regenerate the
// references with scripts/update-screens and look at every picture before committing them.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ZubRunSupport.h"
#include "support/TempDir.h"
#include "ui/Image.h"
#include "ui/ImageComparison.h"

namespace {

// A pixel differs when one of its channels is off by more than this...
constexpr int kChannelTolerance = 24;
// ...and a screenshot matches while at most this share of its pixels differ: enough for
// anti-aliasing and the mascot's blink, far too little for a row, a bubble or a line of text.
constexpr double kPixelTolerance = 0.015;
constexpr int kScreenshots = 8;

const std::filesystem::path kReferences = std::filesystem::path(ZUB_SOURCE_DIR) / "tests/screens";

TEST(ZubConversationScreensTest, EveryKindOfAnswerLooksAsItsReference) {
  testsupport::TempDir home;
  zubrun::ZubRunOptions options;
  options.environment = {{"ZUB_AUDIO_OUTPUT", "null"}};
  options.directory = home.path();
  auto run =
      zubrun::runZub(home.path().string(),
                     {"--demo", "--headless", "--script",
                      std::string(ZUB_SOURCE_DIR) + "/tests/scripts/conversation-kinds.zubscript"},
                     "", 180, options);
  ASSERT_EQ(run.status, 0) << testing::PrintToString(run.lines);
  int answers = 0;
  for (const std::string& line : run.lines) answers += line.rfind("A: ", 0) == 0 ? 1 : 0;
  ASSERT_GE(answers, 12) << "not every question was answered: "
                         << testing::PrintToString(run.lines);

  const bool update = std::getenv("ZUB_UPDATE_SCREENS") != nullptr;
  for (int i = 1; i <= kScreenshots; ++i) {
    const std::string name = "conversation-" + std::to_string(i) + ".png";
    SCOPED_TRACE(name);
    auto shot = ui::Image::fromFile(home.path() / name, 1);
    ASSERT_TRUE(shot) << shot.error().toString();
    if (update) {
      std::filesystem::create_directories(kReferences);
      std::filesystem::copy_file(home.path() / name, kReferences / name,
                                 std::filesystem::copy_options::overwrite_existing);
      continue;
    }
    auto reference = ui::Image::fromFile(kReferences / name, 1);
    ASSERT_TRUE(reference) << reference.error().toString()
                           << " (make the references with scripts/update-screens)";
    ui::ImageComparison difference =
        ui::ImageComparison::between(**shot, **reference, kChannelTolerance);
    EXPECT_TRUE(difference.withinTolerance(kPixelTolerance))
        << difference.description() << "; the screenshot is kept as "
        << (std::filesystem::temp_directory_path() / ("failed-" + name)).string();
    if (!difference.withinTolerance(kPixelTolerance)) {
      std::filesystem::copy_file(home.path() / name,
                                 std::filesystem::temp_directory_path() / ("failed-" + name),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
}

}  // namespace
