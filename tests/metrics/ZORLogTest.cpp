/*
 * Checks the log's level mask, the shape of its console lines and the rules of its persistent
 * file: format, size limit, clearing and failure to open. The fixture gives each test a log in a
 * temporary directory; a message the mask lets through reaches the captured console and, once
 * persistence is on, the file as a stamped line. Tests pin the clock with at() when they compare
 * stamps, and read the file through file(), which flushes first. The shared instance and the
 * redaction helpers are tested at the end without the fixture.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "metrics/MetricsTestSupport.h"
#include "metrics/ZORLog.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// A log writing into a temporary directory, its console lines captured.
class ZORLogTest : public MetricsClockTest {
 protected:
  void SetUp() override {
    MetricsClockTest::SetUp();
    log_ = std::make_unique<ZORLog>(path());
    log_->setConsoleWriter([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      console_.emplace_back(line);
    });
  }
  void TearDown() override {
    // The log goes first, while the mutex and vector its console writer uses still exist. Left to
    // the destructor, members would go in reverse order of declaration, and the log would outlive
    // both.
    log_.reset();
    MetricsClockTest::TearDown();
  }

  std::filesystem::path path() const { return dir_ / "Norrbeam.log"; }
  std::vector<std::string> console() {
    std::lock_guard lock(mutex_);
    return console_;
  }
  // Flushes so that lines already logged are in the file before it is read. A file that cannot be
  // opened also reads as an empty string, so tests that care about its existence check that
  // separately.
  std::string file() {
    log_->flush();
    std::ifstream in(path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  testsupport::TempDir dir_;
  std::unique_ptr<ZORLog> log_;
  // Guards console_, which the writer fills on whichever thread it is called and console() copies
  // out.
  std::mutex mutex_;
  std::vector<std::string> console_;
};

}  // namespace

TEST_F(ZORLogTest, FileIsCreatedEmptyWhenTheLogIsMade) {
  EXPECT_TRUE(std::filesystem::exists(path()));
  // What the log holds is for its owner only.
  EXPECT_EQ(std::filesystem::status(path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Persistence is off until a test switches it on, so even the error, which the default mask lets
  // through, leaves the file empty.
  log_->logWithLevel(ZORLogLevelDebug, "suppressed %d", 1);
  log_->logWithLevel(ZORLogLevelError, "shown %d", 2);
  EXPECT_EQ(file(), "");
}

TEST_F(ZORLogTest, DefaultMaskLetsErrorsWarningsAndInformationThrough) {
  // 7 is binary 111: three set bits, matching the three levels that come through below.
  EXPECT_EQ(log_->allowedLogLevels(), 7u);
  log_->logWithLevel(ZORLogLevelError, "Cls::method failed %d", 42);
  log_->logWithLevel(ZORLogLevelWarn, "w");
  log_->logWithLevel(ZORLogLevelInfo, "i");
  log_->logWithLevel(ZORLogLevelDebug, "d");
  log_->logWithLevel(ZORLogLevelVerbose, "v");
  EXPECT_THAT(console(), ElementsAre("<ERROR> Cls::method failed 42", "<WARN> w", "<INFO> i"));
}

TEST_F(ZORLogTest, MaskSelectsLevels) {
  // Setting the mask replaces it rather than adding to it: errors, allowed by default, are now
  // held back.
  log_->setAllowedLogLevels(ZORLogLevelDebug | ZORLogLevelVerbose);
  log_->logWithLevel(ZORLogLevelError, "e");
  log_->logWithLevel(ZORLogLevelDebug, "d");
  log_->logWithLevel(ZORLogLevelVerbose, "v");
  EXPECT_THAT(console(), ElementsAre("<DEBUG> d", "<VERBOSE> v"));
}

TEST_F(ZORLogTest, PercentSignsInArgumentsAreNotFormatsAgain) {
  // The argument holds a %s of its own. Using the finished text as a format a second time would
  // look for an argument that was never passed.
  log_->logWithLevel(ZORLogLevelInfo, "%s and %d%%", "100%s", 5);
  EXPECT_THAT(console(), ElementsAre("<INFO> 100%s and 5%"));
}

TEST_F(ZORLogTest, PersistentLinesCarryTheUtcDateAndTime) {
  log_->setPersistentLogEnabled(true);
  // The clock counts milliseconds since the Unix epoch, so the last three digits, 456, become the
  // fraction of the second.
  at(1'700'000'123'456);  // 2023-11-14 22:15:23.456 UTC
  log_->logWithLevel(ZORLogLevelWarn, "say \"hi\"");
  log_->logWithLevel(ZORLogLevelDebug, "not written");
  // Date, time and tagged text are each quoted and joined by commas; quotes inside the message are
  // written as they stand. The debug line is missing because the mask governs the file as well as
  // the console.
  EXPECT_EQ(file(), "\"2023-11-14\",\"22:15:23.456\",\"<WARN> say \"hi\"\"\n");
  EXPECT_EQ(log_->persistentLogContent(), file());
}

TEST_F(ZORLogTest, OnlyMessagesAfterSwitchingOnArePersisted) {
  at(0);
  log_->logWithLevel(ZORLogLevelInfo, "before");
  log_->setPersistentLogEnabled(true);
  log_->logWithLevel(ZORLogLevelInfo, "after");
  EXPECT_EQ(file(), "\"1970-01-01\",\"00:00:00.000\",\"<INFO> after\"\n");
}

TEST_F(ZORLogTest, FileOverTwoMebibytesStartsAfreshWithASeparator) {
  // The fixture's log is closed before the file is filled behind it, so that the new log below
  // starts on a file that already has contents.
  log_.reset();
  {
    std::ofstream out(path(), std::ios::binary);
    out << std::string(ZORLog::kMaxFileBytes, 'x');
  }
  log_ = std::make_unique<ZORLog>(path());
  log_->setConsoleWriter([](std::string_view) {});
  log_->setPersistentLogEnabled(true);
  at(0);
  // The first line of a run is written without clearing (the offset starts at 0) ...
  log_->logWithLevel(ZORLogLevelInfo, "first");
  log_->flush();
  EXPECT_GT(std::filesystem::file_size(path()), static_cast<uintmax_t>(ZORLog::kMaxFileBytes));
  // ... and the next one finds the file too long.
  log_->logWithLevel(ZORLogLevelInfo, "second");
  std::string stamp = "\"1970-01-01\",\"00:00:00.000\",";
  // Clearing removes the filler and "first" alike. The separator is a line with its own stamp, and
  // the message that triggered the clearing follows it, so it is not lost.
  EXPECT_EQ(file(), stamp + "\"" + std::string(62, '=') + "\"\n" + stamp + "\"<INFO> second\"\n");
}

TEST_F(ZORLogTest, ExactlyTwoMebibytesDoesNotClear) {
  log_.reset();
  std::string stamp = "\"1970-01-01\",\"00:00:00.000\",";
  std::string firstLine = stamp + "\"<INFO> first\"\n";
  {
    std::ofstream out(path(), std::ios::binary);
    // The filler leaves room for just the first line: that line is 43 bytes (28 of stamp, 15 of
    // quoted text and newline), so after it the file is exactly at the limit.
    out << std::string(ZORLog::kMaxFileBytes - firstLine.size(), 'x');
  }
  log_ = std::make_unique<ZORLog>(path());
  log_->setConsoleWriter([](std::string_view) {});
  log_->setPersistentLogEnabled(true);
  at(0);
  log_->logWithLevel(ZORLogLevelInfo, "first");
  log_->logWithLevel(ZORLogLevelInfo, "second");
  log_->flush();
  // Only a file longer than the limit is cleared, so the second line is appended. Its 16 bytes
  // after the stamp are two quotes, "<INFO> " (7), "second" (6) and the newline.
  EXPECT_EQ(std::filesystem::file_size(path()),
            static_cast<uintmax_t>(ZORLog::kMaxFileBytes) + stamp.size() + 16);
}

TEST_F(ZORLogTest, ClearStartsAnEmptyFile) {
  log_->setPersistentLogEnabled(true);
  log_->logWithLevel(ZORLogLevelInfo, "gone");
  // An explicit clear leaves no separator line, unlike the one caused by the size limit, and
  // persistence stays on afterwards.
  log_->clearPersistentLog();
  at(0);
  log_->logWithLevel(ZORLogLevelInfo, "kept");
  EXPECT_EQ(file(), "\"1970-01-01\",\"00:00:00.000\",\"<INFO> kept\"\n");
}

TEST_F(ZORLogTest, FailingWritesAreDroppedQuietly) {
  log_->setPersistentLogEnabled(true);
  // The file vanishes and its directory becomes unwritable: writes go to the unlinked file, and
  // a clear cannot reopen it; logging goes on.
  std::filesystem::remove(path());
  // The parent directory of the new path does not exist, so no file can be opened there.
  log_->setStoragePath(dir_ / "missing-dir" / "Norrbeam.log");
  log_->clearPersistentLog();
  log_->flush();
  log_->logWithLevel(ZORLogLevelError, "still logging");
  log_->flush();
  // No value means there is no file to read, which callers can tell apart from a log that is
  // merely empty.
  EXPECT_EQ(log_->persistentLogContent(), std::nullopt);
  std::vector<std::string> lines = console();
  // The failure is reported once, and the later message adds only its own line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], testing::HasSubstr("Cannot reopen persistent log file"));
  EXPECT_EQ(lines[1], "<ERROR> still logging");
}

TEST_F(ZORLogTest, UnopenableFileIsReportedAndTheConsoleStillWorks) {
  ZORLog log(dir_ / "no-such-dir" / "Norrbeam.log");
  std::vector<std::string> lines;
  log.setConsoleWriter([&lines](std::string_view line) { lines.emplace_back(line); });
  log.setPersistentLogEnabled(true);
  log.logWithLevel(ZORLogLevelInfo, "x");
  log.flush();
  EXPECT_THAT(lines, ElementsAre("<INFO> x"));
  // The log does not create missing parent directories.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no-such-dir"));
}

// Without a writer of its own the console is the application's log: each line goes there at its
// level, and that log's level (errors only, by default) keeps information off the terminal.
TEST_F(ZORLogTest, DefaultConsoleIsTheApplicationLogAtEachLinesLevel) {
  struct Line {
    platform::LogLevel level;
    std::string text;
  };
  std::vector<Line> written;
  platform::Log::setSink([&written](platform::LogLevel level, std::string_view text) {
    written.push_back({level, std::string(text)});
  });
  const platform::LogLevel before = platform::Log::level();
  log_->setConsoleWriter(nullptr);
  // The log's own mask lets all five levels through, so what is missing later can only have been
  // held back by the application log's level.
  log_->setAllowedLogLevels(ZORLogLevelError | ZORLogLevelWarn | ZORLogLevelInfo |
                            ZORLogLevelDebug | ZORLogLevelVerbose);
  auto logEachLevel = [&] {
    log_->logWithLevel(ZORLogLevelError, "e %d", 1);
    log_->logWithLevel(ZORLogLevelWarn, "w");
    log_->logWithLevel(ZORLogLevelInfo, "MetricsEngine initialized.");
    log_->logWithLevel(ZORLogLevelDebug, "d");
    log_->logWithLevel(ZORLogLevelVerbose, "v");
  };
  platform::Log::setLevel(platform::LogLevel::Verbose);
  logEachLevel();
  ASSERT_EQ(written.size(), 5u);
  const std::vector<std::pair<platform::LogLevel, std::string>> expected = {
      {platform::LogLevel::Error, "<ERROR> e 1"},
      {platform::LogLevel::Warning, "<WARN> w"},
      {platform::LogLevel::Info, "<INFO> MetricsEngine initialized."},
      {platform::LogLevel::Debug, "<DEBUG> d"},
      {platform::LogLevel::Verbose, "<VERBOSE> v"},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(written[i].level, expected[i].first);
    EXPECT_EQ(written[i].text, expected[i].second);
  }

  written.clear();
  platform::Log::setLevel(platform::LogLevel::Error);
  logEachLevel();
  // Level and sink are process-wide, and the sink refers to the local vector, so both are reset
  // before the test ends.
  platform::Log::setLevel(before);
  platform::Log::setSink(nullptr);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].text, "<ERROR> e 1");
  // Passing a null writer replaced the fixture's, so nothing was captured here.
  EXPECT_TRUE(console().empty());
}

TEST_F(ZORLogTest, LinesFromManyThreadsNeverInterleave) {
  log_->setPersistentLogEnabled(true);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 50; ++i) log_->logWithLevel(ZORLogLevelInfo, "thread %d line %d", t, i);
    });
  }
  for (auto& thread : threads) thread.join();
  std::string content = file();
  // 4 threads of 50 messages make 200 lines. The count shows that none was lost, and the pattern
  // below that none was mixed with another; the order between threads is left open.
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 200);
  std::istringstream lines(content);
  std::string line;
  while (std::getline(lines, line)) {
    EXPECT_THAT(line, testing::MatchesRegex(
                          "\"[0-9-]+\",\"[0-9:.]+\",\"<INFO> thread [0-3] line [0-9]+\""));
  }
}

TEST(ZORSharedLogTest, SharedFileLivesInTheDocumentsDirectory) {
  ZORLog::debugWithFormat("ZORSharedLogTest::test %d", 1);
  EXPECT_EQ(ZORLog::sharedInstance().storagePath(),
            platform::Paths::documentsDirectory() / "Norrbeam.log");
  // This does not depend on the debug message being persisted, since making a log already creates
  // its file.
  EXPECT_TRUE(std::filesystem::exists(platform::Paths::documentsDirectory() / "Norrbeam.log"));
}

TEST(ZORLogRedactionTest, SecretsNeverReachTheText) {
  EXPECT_EQ(ZORLog::redacted("Bearer abc"), "<redacted>");
  // Each occurrence is replaced, not just the first: "abc" is hidden both as the token's value and
  // where it stands alone at the end.
  EXPECT_EQ(ZORLog::redactSecrets("token=abc&sig=xyz&abc", {"abc", "xyz", ""}),
            "token=<redacted>&sig=<redacted>&<redacted>");
  EXPECT_EQ(ZORLog::redactSecrets("nothing here", {}), "nothing here");
}
