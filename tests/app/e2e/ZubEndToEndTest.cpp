// The whole program end to end: `zub --demo --headless --script` on the in-process stand-in
// services, in a private data root, driven by the scripts in tests/scripts as a person would: a
// typed question, the screens reached by taps, the conversation across a restart, and the program
// killed while it saves (the browser's pages, which need a display, are in tests/webkit).
// Screenshots are compared with tests/screens/e2e-*.png at the tolerance of
// zubrun::expectScreenMatchesReference.
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ZubRunSupport.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubModel.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "support/TempDir.h"
#include "ui/Image.h"
#include "ui/ImageComparison.h"

namespace {

std::string script(const std::string& name) {
  return std::string(ZUB_SOURCE_DIR) + "/tests/scripts/" + name;
}

// Runs `zub --demo --headless --script` in a private data root, also the working directory where
// the screenshots land.
zubrun::ZubRun runScript(const std::filesystem::path& home, const std::string& scriptName,
                         std::vector<std::pair<std::string, std::string>> environment = {}) {
  zubrun::ZubRunOptions options;
  options.environment = std::move(environment);
  options.environment.emplace_back("ZUB_AUDIO_OUTPUT", "null");
  options.directory = home;
  return zubrun::runZub(home.string(), {"--demo", "--headless", "--script", script(scriptName)}, "",
                        120, options);
}

class ZubEndToEndTest : public testing::Test {
 protected:
  zubrun::ZubRun run(const std::string& scriptName,
                     std::vector<std::pair<std::string, std::string>> environment = {}) {
    return runScript(home_.path(), scriptName, std::move(environment));
  }

  testsupport::TempDir home_;
};

TEST_F(ZubEndToEndTest, ATypedQuestionIsAnsweredAndShown) {
  auto result = run("e2e-typed-question.zubscript");
  ASSERT_EQ(result.status, 0) << testing::PrintToString(result.lines);
  EXPECT_EQ(result.lines, (std::vector<std::string>{"Q: How tall is the Eiffel Tower?",
                                                    "A: The Eiffel Tower is 330 metres tall."}));
  zubrun::expectScreenMatchesReference(home_.path(), "e2e-typed-question.png");
}

// Each screen reached by taps, from its own script: the questions it asks (a link's question
// included) and the screens it shows.
TEST_F(ZubEndToEndTest, ScreensReachedByTapsLookAsTheirReferences) {
  struct Case {
    const char* script;
    std::vector<std::pair<std::string, std::string>> environment;
    std::vector<std::string> questions;
    std::vector<const char*> screenshots;
  };
  const std::vector<Case> cases = {
      {"e2e-links.zubscript", {}, {"Tell me a joke", "who is Ada Lovelace"}, {"e2e-links.png"}},
      {"e2e-help.zubscript", {}, {}, {"e2e-help.png"}},
      // The place card and the map on the stand-in's street map tiles, and the world.
      {"e2e-map.zubscript",
       {{"ZUB_LOCATION", "51.5074,-0.0880"}},
       {"Coffee shops near me"},
       {"e2e-map-card.png", "e2e-map.png", "e2e-map-world.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    testsupport::TempDir home;  // each screen from a new conversation
    auto result = runScript(home.path(), c.script, c.environment);
    ASSERT_EQ(result.status, 0) << testing::PrintToString(result.lines);
    EXPECT_EQ(result.linesStartingWith("Q: "), c.questions);
    EXPECT_EQ(result.linesStartingWith("A: ").size(), c.questions.size());
    for (const char* screenshot : c.screenshots) {
      zubrun::expectScreenMatchesReference(home.path(), screenshot);
    }
  }
}

TEST_F(ZubEndToEndTest, TheConversationSurvivesARestart) {
  auto first = run("e2e-restart-ask.zubscript");
  ASSERT_EQ(first.status, 0) << testing::PrintToString(first.lines);
  ASSERT_EQ(first.linesStartingWith("A: ").size(), 2u) << testing::PrintToString(first.lines);

  // The second run asks nothing: what its screen shows comes from the store, and scrolled back to
  // the top, the conversation looks as the first run left it.
  auto second = run("e2e-restart-show.zubscript");
  ASSERT_EQ(second.status, 0) << testing::PrintToString(second.lines);
  EXPECT_TRUE(second.lines.empty()) << testing::PrintToString(second.lines);
  zubrun::expectScreenMatchesReference(home_.path(), "e2e-restart.png");
  auto before = ui::Image::fromFile(home_.path() / "e2e-restart-before.png", 1);
  auto after = ui::Image::fromFile(home_.path() / "e2e-restart-top.png", 1);
  ASSERT_TRUE(before && after);
  ui::ImageComparison difference =
      ui::ImageComparison::between(**after, **before, zubrun::kChannelTolerance);
  EXPECT_TRUE(difference.withinTolerance(zubrun::kPixelTolerance)) << difference.description();
}

// "ok" when SQLite finds the database file at `path` sound (the write-ahead log included).
std::string integrityOf(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
      result.clear();
      while (sqlite3_step(statement) == SQLITE_ROW) {
        if (!result.empty()) result += "; ";
        result += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return result;
}

// The questions and the answers' spoken texts the store holds, each with its count.
struct StoredConversation {
  std::map<std::string, int> questions;
  std::map<std::string, int> answers;
};

StoredConversation readConversation(const std::filesystem::path& path) {
  StoredConversation stored;
  auto store = platform::PersistentStore::open(path, ZubModel::shared());
  EXPECT_TRUE(store) << store.error().toString();
  if (!store) return stored;
  auto context = platform::ManagedObjectContext::create(*store);
  auto fetched = context->executeFetchRequest(platform::FetchRequest(ZubAnswer::entityName()));
  EXPECT_TRUE(fetched);
  if (!fetched) return stored;
  for (const auto& object : *fetched) {
    auto answer = std::dynamic_pointer_cast<ZubAnswer>(object);
    if (!answer) continue;
    ++stored.questions[answer->inputText().value_or("")];
    if (answer->received()) ++stored.answers[answer->speechText()];
  }
  return stored;
}

// The program is killed with SIGKILL while it asks question after question, each moment a number
// of transcript lines read plus a delay. A transcript line is written only after its save has
// been committed and merged, so every question ("Q: ") and answer ("A: ") printed before the kill
// must be in the store, which must be sound and open again in the program.
TEST_F(ZubEndToEndTest, AKillDuringSavesLosesNothingThatWasCommitted) {
  struct Moment {
    const char* line;  // the kind of transcript line counted ("Q: " or "A: ")...
    int count;         // ...how many of them are read...
    double delay;      // ...and the seconds after the last of them
  };
  const std::vector<Moment> moments = {{"Q: ", 1, 0},    {"Q: ", 2, 0.002}, {"A: ", 2, 0},
                                       {"Q: ", 4, 0.01}, {"A: ", 5, 0.03},  {"Q: ", 7, 0.1},
                                       {"A: ", 9, 0.2},  {"Q: ", 12, 0.005}};
  for (const Moment& moment : moments) {
    SCOPED_TRACE(testing::Message() << "killed " << moment.delay << " s after line " << moment.count
                                    << " starting with \"" << moment.line << "\"");
    testsupport::TempDir home;
    zubrun::ZubRunOptions options;
    options.environment = {{"ZUB_AUDIO_OUTPUT", "null"}};
    options.directory = home.path();
    options.untilSignal = SIGKILL;
    options.untilCount = moment.count;
    options.untilDelay = moment.delay;
    auto killed =
        zubrun::runZub(home.path().string(),
                       {"--demo", "--headless", "--script", script("e2e-question-loop.zubscript")},
                       moment.line, 120, options);
    ASSERT_EQ(killed.status, 128 + SIGKILL)
        << "the program was not killed: " << testing::PrintToString(killed.lines);
    const auto path = home.path() / "support" / "Zub.cd.sqlite";
    EXPECT_EQ(integrityOf(path), "ok");

    // Started again, the program opens the store and leaves cleanly, and every question and
    // answer it wrote out before the kill is there.
    auto restarted = runScript(home.path(), "e2e-restart-show.zubscript");
    EXPECT_EQ(restarted.status, 0) << testing::PrintToString(restarted.lines);
    EXPECT_EQ(integrityOf(path), "ok");

    StoredConversation stored = readConversation(path);
    std::map<std::string, int> printedQuestions, printedAnswers;
    for (const std::string& question : killed.linesStartingWith("Q: ")) {
      ++printedQuestions[question];
    }
    for (const std::string& answer : killed.linesStartingWith("A: ")) {
      ++printedAnswers[answer];
    }
    EXPECT_FALSE(printedQuestions.empty());
    for (const auto& [question, count] : printedQuestions) {
      EXPECT_GE(stored.questions[question], count) << "question lost: " << question;
    }
    for (const auto& [answer, count] : printedAnswers) {
      EXPECT_GE(stored.answers[answer], count) << "answer lost: " << answer;
    }
  }
}

}  // namespace
