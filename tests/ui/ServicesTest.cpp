#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/GlobalQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "support/FakeXdgOpen.h"
#include "support/ScopedEnvironment.h"
#include "ui/Accessibility.h"
#include "ui/Application.h"
#include "ui/AudioSession.h"
#include "ui/DateFormatter.h"
#include "ui/FakeMusicPlayer.h"
#include "ui/MicrophonePermission.h"

namespace ui {
namespace {

class ApplicationTest : public testing::Test {
 protected:
  void SetUp() override { Application::shared().setUrlOpener(recorder); }
  // Application::shared() outlives the test, so it gets a fresh recorder: it lets go of this
  // test's one, and a link opened later is still only recorded.
  void TearDown() override {
    Application::shared().setUrlOpener(std::make_shared<RecordingUrlOpener>());
  }
  std::shared_ptr<RecordingUrlOpener> recorder = std::make_shared<RecordingUrlOpener>();
};

TEST_F(ApplicationTest, OnlyWebMailAndPhoneLinksGoToTheDesktop) {
  struct Case {
    std::string url;
    bool allowed;
  } cases[] = {
      {"https://example.com/a?b=c", true},
      {"http://example.com", true},
      {"HTTPS://example.com/", true},
      {"mailto:someone@example.com", true},
      {"tel:+441234567", true},
      {"itms://store.example.com/app", false},
      {"zub://query/ask?question=x", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"-e http://example.com", false},
      {"--help", false},
      {"https://exa mple.com", false},
      {"https://example.com/\nx", false},
      {"https://", false},
      {"tel:", false},
      {"", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Application::shared().canOpenURL(c.url), c.allowed) << c.url;
    EXPECT_EQ(Application::shared().openURL(c.url), c.allowed) << c.url;
  }
  // The whole list is compared, in order, so a refused link that still reached the opener would
  // show up here even if openURL had returned false.
  EXPECT_EQ(recorder->opened,
            (std::vector<std::string>{"https://example.com/a?b=c", "http://example.com",
                                      "HTTPS://example.com/", "mailto:someone@example.com",
                                      "tel:+441234567"}));
}

// A mail program that gets "attach" (or "attachment") would attach that file of the user's: a mail
// address goes with only the fields a link may fill.
TEST_F(ApplicationTest, AMailAddressGoesToTheDesktopWithoutAttachments) {
  // Only named fields survive, so "attached" and "x-attach" go as well as "attach", and "?" goes
  // too when no field is left. Values are encoded afresh: in "body=x;attach=/etc/passwd" the
  // semicolon starts no new field but becomes "%3B" inside the body, and "#" becomes "%23" rather
  // than ending the query.
  struct Case {
    std::string url;
    std::string handedOver;
  } cases[] = {
      {"mailto:a@example.org?attach=/root/.ssh/id_rsa", "mailto:a@example.org"},
      {"mailto:a@example.org?subject=Hi&attach=/etc/passwd&body=Yes",
       "mailto:a@example.org?subject=Hi&body=Yes"},
      {"mailto:a@example.org?attach=/a&subject=Hi", "mailto:a@example.org?subject=Hi"},
      {"mailto:a@example.org?attachment=%2Fetc%2Fpasswd&cc=b@example.org",
       "mailto:a@example.org?cc=b@example.org"},
      {"MAILTO:a@example.org?ATTACH=/a&Attachment=/b&%61ttach=/c&att%61chment=/d&+attach+=/e",
       "mailto:a@example.org"},
      {"mailto:a@example.org?body=x;attach=/etc/passwd",
       "mailto:a@example.org?body=x%3Battach%3D%2Fetc%2Fpasswd"},
      {"mailto:boss@example.com?subject=Invoice#&attach=/root/.ssh/id_rsa",
       "mailto:boss@example.com?subject=Invoice%23"},
      {"mailto:a@example.org?attach", "mailto:a@example.org"},
      {"mailto:a@example.org?attach%00=/etc/passwd&to=b@example.org",
       "mailto:a@example.org?to=b@example.org"},
      {"mailto:a@example.org?attached=1&x-attach=2", "mailto:a@example.org"},
      // Allowed fields keep their text, and other links stay as they are.
      {"mailto:a@example.org?subject=attach%3D/etc/passwd&body=attachment",
       "mailto:a@example.org?subject=attach%3D%2Fetc%2Fpasswd&body=attachment"},
      {"mailto:a@example.org", "mailto:a@example.org"},
      {"https://example.org/?attach=/etc/passwd", "https://example.org/?attach=/etc/passwd"},
      {"tel:+441234567", "tel:+441234567"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(Application::handedOver(c.url), c.handedOver);
    // The recorder serves all rows, so it is emptied for the comparison to see this row's link
    // alone.
    recorder->opened.clear();
    EXPECT_TRUE(Application::shared().openURL(c.url));
    EXPECT_EQ(recorder->opened, std::vector<std::string>{c.handedOver});
  }
}

TEST_F(ApplicationTest, AFailingOpenerReportsFailure) {
  recorder->succeed = false;
  EXPECT_FALSE(Application::shared().openURL("https://example.com"));
}

// The outcome of opening a link is heard once, on a later turn of the main loop, whatever
// happened to it.
TEST_F(ApplicationTest, TheOutcomeIsHeardOnceOnTheMainLoop) {
  // `starts` is whether the opener takes the link on, `opens` the outcome it reports afterwards.
  // The last row sets both to true and still expects false, since the link is refused before the
  // opener's answer could count.
  struct Case {
    const char* name;
    const char* url;
    bool starts;
    bool opens;
    bool opened;
  };
  const Case cases[] = {
      {"opened", "tel:+441234567", true, true, true},
      {"no program takes it", "tel:+441234567", true, false, false},
      {"the opener cannot start", "mailto:a@example.org", false, false, false},
      {"a link that may not be opened", "file:///etc/passwd", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder->succeed = c.starts;
    recorder->opens = c.opens;
    // A list rather than a flag, so that an outcome heard twice fails as well as one never heard.
    std::vector<bool> heard;
    Application::shared().openURL(c.url, [&heard](bool opened) { heard.push_back(opened); });
    EXPECT_TRUE(heard.empty()) << "never within the call";
    platform::RunLoop::main().runPending();
    EXPECT_EQ(heard, std::vector<bool>{c.opened});
  }
}

// xdg-open itself: what it is handed, and its exit status as the outcome.
TEST(XdgUrlOpenerTest, TheOutcomeIsXdgOpensExitStatus) {
  struct Case {
    const char* name;
    std::function<void(testsupport::FakeXdgOpen&)> end;
    bool opened;
  };
  const Case cases[] = {
      {"exit status 0", [](testsupport::FakeXdgOpen& d) { d.exitWith(0); }, true},
      {"no program handles the link", [](testsupport::FakeXdgOpen& d) { d.exitWith(3); }, false},
      {"the program it started failed", [](testsupport::FakeXdgOpen& d) { d.exitWith(4); }, false},
      {"killed", [](testsupport::FakeXdgOpen& d) { d.dieBySignal(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FakeXdgOpen desktop;
    c.end(desktop);
    XdgUrlOpener opener;
    ASSERT_TRUE(opener.isAvailable());
    // Empty until the callback runs, which tells "not heard yet" from an outcome of false.
    std::optional<bool> heard;
    // The space is deliberate: a command line split at spaces would be recorded as two arguments,
    // not one.
    const std::string link = "mailto:a@example.org?subject=two words";
    ASSERT_TRUE(opener.open(link, [&heard](bool opened) { heard = opened; }));
    // xdg-open runs for real: a limit against a child that never ends.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return heard.has_value(); }, 20));
    EXPECT_EQ(*heard, c.opened);
    EXPECT_EQ(desktop.recorded(), std::vector<std::string>{link}) << "one argument, as given";
  }
  // Without xdg-open nothing starts.
  testsupport::ScopedEnvironment environment;
  environment.set("PATH", "/nonexistent");
  XdgUrlOpener opener;
  EXPECT_FALSE(opener.isAvailable());
  // An opener that cannot start returns false and leaves the callback alone. Through
  // Application::openURL, a failed start is still heard as an outcome of false, as the table of
  // outcomes above expects.
  EXPECT_FALSE(opener.open("https://example.com", [](bool) { ADD_FAILURE() << "no outcome"; }));
}

// The process may leave while xdg-open still runs (some browsers keep it until they close): its
// end is looked for on the main loop, never by a thread of its own that could outlive the loop's
// users at exit.
TEST(XdgUrlOpenerTest, ALinkStillOpeningHoldsNoThreadOfItsOwn) {
  testsupport::FakeXdgOpen desktop;
  desktop.holdUntilReleased();
  // Linux keeps one directory in /proc/self/task for each thread of the process, so counting them
  // counts the threads.
  auto threads = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator());
  };
  XdgUrlOpener opener;
  std::vector<bool> heard;
  // The main loop and its timers exist before the count.
  platform::RunLoop::main().postAfter(0, [] {});
  platform::RunLoop::main().runPending();
  const auto before = threads();
  for (const char* link :
       {"https://example.org/a", "https://example.org/b", "mailto:c@example.org"})
    ASSERT_TRUE(opener.open(link, [&heard](bool opened) { heard.push_back(opened); }));
  // Every child has started (each has recorded its link) and still runs. They are other
  // processes, which tell nothing: their record is looked at again soon, up to a hang guard.
  for (int tries = 0; desktop.recorded().size() < 3 && tries < 400; ++tries) poll(nullptr, 0, 50);
  // The wait above gives up after 400 looks 50 ms apart, about 20 seconds; the test then stops
  // here, as a thread count with children missing would prove nothing.
  ASSERT_EQ(desktop.recorded().size(), 3u);
  // At most, not equal: an unrelated thread may end in the meantime, while a thread for each link
  // would add three.
  EXPECT_LE(threads(), before);
  EXPECT_TRUE(heard.empty());
  desktop.release();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return heard.size() == 3; }, 20));
  EXPECT_EQ(heard, (std::vector<bool>{true, true, true}));
}

TEST(AccessibilityTest, RunningFlagNotifiesAndAnnouncementsAreKept) {
  int changes = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      Accessibility::kScreenReaderStatusChangedNotification, nullptr,
      [&](const platform::Notification&) { ++changes; });
  std::vector<std::string> heard;
  Accessibility::setAnnouncementHandler(
      [&](const std::string& t, Accessibility::Politeness) { heard.push_back(t); });
  // Announcements are kept for the whole process, so earlier ones must go before the exact
  // comparison below.
  Accessibility::clearAnnouncements();
  Accessibility::setScreenReaderRunning(true);
  Accessibility::setScreenReaderRunning(true);
  EXPECT_TRUE(Accessibility::isScreenReaderRunning());
  Accessibility::announce("Listening");
  Accessibility::setScreenReaderRunning(false);
  // Switching on and switching off count; the repeated switching on does not. The total relies on
  // the flag being off when the test begins.
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(heard, std::vector<std::string>{"Listening"});
  EXPECT_EQ(Accessibility::announcements(), std::vector<std::string>{"Listening"});
  // The handler and the observer hold references to this test's locals, so both must be removed
  // before it returns.
  Accessibility::setAnnouncementHandler(nullptr);
  Accessibility::clearAnnouncements();
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(AudioSessionTest, KeepsCategoryMixingAndActivation) {
  auto& session = AudioSession::shared();
  session.reset();
  // setCategory returns an error if there is one, so an empty result means success. The unknown
  // name must give an error and leave the earlier category in place.
  EXPECT_FALSE(session.setCategory(AudioSession::kCategoryPlayback).has_value());
  EXPECT_EQ(session.category(), AudioSession::kCategoryPlayback);
  EXPECT_TRUE(session.setCategory("nonsense").has_value());
  EXPECT_EQ(session.category(), AudioSession::kCategoryPlayback);
  EXPECT_EQ(*session.property(AudioSession::kPropertyOverrideCategoryMixWithOthers), 0u);
  session.setProperty(1668114808, 1);
  EXPECT_EQ(*session.property(1668114808), 1u);
  EXPECT_FALSE(session.property(42).ok());
  session.setActive(true);
  EXPECT_TRUE(session.isActive());
  // The session is shared, so the category, property and activation set here are dropped for
  // whoever uses it next.
  session.reset();
}

TEST(MusicPlayerTest, PausesOnlyWhatPlays) {
  FakeMusicPlayer player;
  player.setPlaybackState(MusicPlayer::PlaybackState::Stopped);
  // Pausing a stopped player must not turn it into a paused one; only the pause after play()
  // changes the state.
  player.pause();
  EXPECT_EQ(player.playbackState(), MusicPlayer::PlaybackState::Stopped);
  player.play();
  player.pause();
  EXPECT_EQ(player.playbackState(), MusicPlayer::PlaybackState::Paused);
}

TEST(MicrophonePermissionTest, AnswersLaterOnAnotherThread) {
  for (auto status :
       {MicrophonePermission::Status::Granted, MicrophonePermission::Status::Denied}) {
    MicrophonePermission::setStatus(status);
    // -1 stands for no answer yet, which a denial, 0, could not be told from otherwise.
    std::atomic<int> answer{-1};
    std::thread::id where;
    MicrophonePermission::requestAccess([&](bool granted) {
      where = std::this_thread::get_id();
      // Stored after `where`, which is a plain variable: loading the atomic answer first below
      // makes the thread id visible to the test's thread.
      answer = granted ? 1 : 0;
    });
    // The callback writes to locals of this pass, so the queue must be idle before they are read
    // or go out of scope.
    platform::GlobalQueue::shared()->waitUntilIdle();
    EXPECT_EQ(answer.load(), status == MicrophonePermission::Status::Granted ? 1 : 0);
    EXPECT_NE(where, std::this_thread::get_id());
  }
  MicrophonePermission::setStatus(MicrophonePermission::Status::Granted);
}

// 2026-12-14 06:28 UTC.
constexpr int64_t kMonday = 1797229680000;

TEST(DateFormatterTest, MediumDateShortTimeByLocale) {
  // The French text is split after "\xA9" because a hex escape takes in every hex digit that
  // follows, and the "c" of "déc." is one. ja_JP is expected to give the same text as en_GB.
  struct Case {
    std::string locale;
    std::string expected;
  } cases[] = {
      {"en_US", "Dec 14, 2026, 6:28 AM"},
      {"en_GB", "14 Dec 2026, 06:28"},
      {"de_DE", "14.12.2026, 06:28"},
      {"fr_FR",
       "14 d\xC3\xA9"
       "c. 2026, 06:28"},
      {"ja_JP", "14 Dec 2026, 06:28"},
  };
  for (const auto& c : cases) {
    DateFormatter f;
    f.setLocale(platform::Locale(c.locale));
    // Fixed to UTC, or the hour would depend on the machine the test runs on.
    f.setTimeZone(TimeZone::utc());
    f.setDateStyle(DateFormatter::Style::Medium);
    f.setTimeStyle(DateFormatter::Style::Short);
    EXPECT_EQ(f.stringFromDate(kMonday), c.expected) << c.locale;
  }
}

TEST(DateFormatterTest, RelativeDaysFollowTheClockAndTheTimeZone) {
  // "Today" is measured from this clock, which stands at kMonday, so the words do not depend on
  // the day the test runs.
  auto clock = std::make_shared<platform::VirtualClock>(kMonday);
  DateFormatter f;
  f.setLocale(platform::Locale("en_US"));
  f.setTimeZone(TimeZone::utc());
  f.setClock(clock);
  f.setDateStyle(DateFormatter::Style::Medium);
  f.setTimeStyle(DateFormatter::Style::Short);
  f.setDoesRelativeDateFormatting(true);
  const int64_t hour = 3600 * 1000;
  EXPECT_EQ(f.stringFromDate(kMonday), "Today, 6:28 AM");
  // Calendar days count, not spans of 24 hours: seven hours before 06:28 is 23:28 on the 13th, and
  // 18 hours after it is 00:28 on the 15th. Two days back has no word and falls back to the date.
  EXPECT_EQ(f.stringFromDate(kMonday - 7 * hour), "Yesterday, 11:28 PM");
  EXPECT_EQ(f.stringFromDate(kMonday + 18 * hour), "Tomorrow, 12:28 AM");
  EXPECT_EQ(f.stringFromDate(kMonday - 48 * hour), "Dec 12, 2026, 6:28 AM");
  // Eight hours west, the same instants fall a day earlier.
  f.setTimeZone(TimeZone::fixed(-8 * 3600));
  // In this zone the clock reads 22:28 on the 13th and the instant 15:28 on the same day, so what
  // was "Yesterday" in UTC is now "Today".
  EXPECT_EQ(f.stringFromDate(kMonday - 7 * hour), "Today, 3:28 PM");
  f.setTimeStyle(DateFormatter::Style::None);
  f.setDoesRelativeDateFormatting(false);
  f.setDateStyle(DateFormatter::Style::Long);
  // 0 is midnight UTC on 1 January 1970, which is 16:00 on the last day of 1969 eight hours west.
  EXPECT_EQ(f.stringFromDate(0), "December 31, 1969");
}

}  // namespace
}  // namespace ui
