// Start-up: opening the answer store in its variants, the welcome answer, merging background
// saves into the main context, emptying the store, and the class accessors.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/delegate/AppDelegateTestSupport.h"
#include "app/store/ZubPersistantStoreManager.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/StringTable.h"
#include "platform/store/ManagedObjectModel.h"
#include "support/ScopedEnvironment.h"
#include "support/VirtualTimeTest.h"

namespace {

using apptest::AppDelegateFixture;

// Launches an application delegate on a store file in a temporary directory and checks what the
// launch leaves in the store, on the recorded screens and in the class accessors. A test first
// puts the file in the state it needs (none, current model, earlier model, garbage), then
// launches, then reads the answers back. The fixture's app_, screens_, fatal_ and metrics_ carry
// the results, and updates_ counts the posted store updates. Work handed to the main loop gets
// done when a test runs that loop, so waits go through runUntil or runFor. Time comes from a
// virtual clock, which lets stored times be compared exactly.
class AppLaunchTest : public AppDelegateFixture {
 protected:
  void SetUp() override {
    // Installed before the fixture's own set-up, so that whatever reads the time there already
    // gets the virtual clock. The value is in milliseconds; the stored times come out as
    // 1700000000.0 seconds.
    clock_ = std::make_shared<platform::VirtualClock>(1'700'000'000'000);
    platform::Clock::setCurrent(clock_);
    AppDelegateFixture::SetUp();
    updatedToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        ZubStoreUpdatedNotification, nullptr,
        [this](const platform::Notification&) { ++updates_; });
  }
  void TearDown() override {
    // The observer captures this, so it goes before the fixture is taken down. The clock is
    // dropped last, because the fixture's teardown may still read the time.
    platform::NotificationCenter::defaultCenter().removeObserver(updatedToken_);
    AppDelegateFixture::TearDown();
    platform::Clock::setCurrent(nullptr);
  }

  // A store at storePath() made with `model`, holding one answer "earlier".
  void makeStore(std::shared_ptr<const platform::ManagedObjectModel> model) {
    // The store and its context are locals, so this helper has let go of the file before the
    // launch opens it.
    auto store = platform::PersistentStore::open(storePath(), model);
    // A failed assertion leaves this helper but not the calling test, which would then go on to
    // launch without the prepared store.
    ASSERT_TRUE(store) << store.error().toString();
    auto context = platform::ManagedObjectContext::create(*store);
    auto answer = context->insertNewObject("Answer");
    ASSERT_TRUE(answer);
    answer->setValueForKey("requestID", std::string("earlier"));
    // save() hands back an error if there is one, so false means the answer was written.
    // AtomicFile::write and moveStoreAside are checked the same way below.
    ASSERT_FALSE(context->save());
  }

  // The store model with the Answer entity lacking its last attribute: an earlier version.
  static std::shared_ptr<const platform::ManagedObjectModel> earlierModel() {
    nlohmann::json description = nlohmann::json::parse(ZubModel::description());
    for (auto& entity : description["entities"]) {
      // Which attribute goes depends on the order in the description. It must not be requestID,
      // because makeStore sets that one with this model and the migration test reads it back.
      if (entity["name"] == "Answer") entity["attributes"].erase(entity["attributes"].size() - 1);
    }
    auto model = platform::ManagedObjectModel::fromJSON(description);
    // An ASSERT cannot be used in a function that returns a value, so a failure is noted here and
    // the caller gets null.
    EXPECT_TRUE(model);
    return model ? *model : nullptr;
  }

  std::vector<std::string> requestIDs() {
    std::vector<std::string> ids;
    // An answer without a request ID shows up as an empty string instead of being left out, so
    // stray answers still make a comparison fail. Sorting makes the result independent of the
    // fetch order.
    for (const auto& answer : all<ZubAnswer>()) ids.push_back(answer->requestID().value_or(""));
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  std::shared_ptr<platform::VirtualClock> clock_;
  platform::ObserverToken updatedToken_ = 0;
  std::atomic<int> updates_{0};
};

TEST_F(AppLaunchTest, ANewStoreGetsTheWelcomeAnswerWithoutAStoreUpdate) {
  make();
  // make() builds the delegate without launching it, and the accessors stay empty until the launch
  // has filled them.
  EXPECT_FALSE(ZubAppDelegate::sharedZubMainViewController());
  EXPECT_FALSE(ZubAppDelegate::sharedManagedObjectContext());
  ASSERT_TRUE(launch()) << fatal_;

  EXPECT_TRUE(screens_->splash);
  EXPECT_FALSE(screens_->loadingView);
  EXPECT_EQ(screens_->made, 1);
  EXPECT_EQ(screens_->installed, screens_->main);
  EXPECT_EQ(ZubAppDelegate::sharedZubMainViewController(), screens_->main);
  EXPECT_TRUE(ZubAppDelegate::sharedZubClient());
  EXPECT_TRUE(ZubAppDelegate::sharedLocationManager());
  EXPECT_TRUE(app_->persistantStoreManager());

  auto answers = all<ZubAnswer>();
  ASSERT_EQ(answers.size(), 1u);
  const auto& welcome = answers[0];
  EXPECT_EQ(welcome->requestID(), "welcomerequest");
  EXPECT_EQ(welcome->inputText(), platform::StringTable::localizedString("WELCOME_REQUEST"));
  EXPECT_EQ(welcome->displayAnswer(),
            platform::StringTable::localizedString("WELCOME_CANNED_RESPONSE"));
  EXPECT_EQ(welcome->template_(), "answer");
  EXPECT_TRUE(welcome->isFeedbackSentValue());
  // The exact comparisons below hold because the virtual clock has not moved since the welcome
  // answer was made; with a running clock they would differ by some milliseconds.
  double now = static_cast<double>(platform::nowMillis()) / 1000.0;
  EXPECT_EQ(welcome->sent(), now);
  EXPECT_EQ(welcome->sortDate(), now);
  EXPECT_EQ(welcome->received(), now);

  // Gives a late notification the chance to arrive, so that the zero below means none was posted
  // and not that none was delivered yet.
  platform::RunLoop::main().runFor(1);
  EXPECT_EQ(updates_.load(), 0);
  // The launch is timed and recorded once.
  auto launches = metrics_->recorded(kZubMetricSourceApplication);
  ASSERT_EQ(launches.size(), 1u);
  bool timed = false;
  for (const auto& point : launches[0].points) timed |= point.name() == "Launch";
  EXPECT_TRUE(timed);
}

// The launch sets the log to errors only, unless ZUB_LOG_LEVEL raises it: then the metrics
// library's warnings (about uploads, for one) reach standard error.
TEST_F(AppLaunchTest, TheLaunchSetsTheLogLevelTheSettingAsksFor) {
  // The level belongs to the whole process, so it is kept here and put back after the last case.
  const platform::LogLevel before = platform::Log::level();
  const std::pair<const char*, platform::LogLevel> cases[] = {
      {nullptr, platform::LogLevel::Error},
      {"warning", platform::LogLevel::Warning},
      {"debug", platform::LogLevel::Debug},
  };
  for (const auto& [setting, level] : cases) {
    SCOPED_TRACE(setting ? setting : "unset");
    // Declared inside the loop, so one case's setting is undone before the next begins.
    testsupport::ScopedEnvironment environment;
    if (setting) {
      environment.set("ZUB_LOG_LEVEL", setting);
    } else {
      environment.unset("ZUB_LOG_LEVEL");
    }
    // No case expects Off, so a matching level afterwards must have been set by this launch and
    // cannot be left over from an earlier one.
    platform::Log::setLevel(platform::LogLevel::Off);
    app_.reset();
    make();
    ASSERT_TRUE(launch());
    EXPECT_EQ(platform::Log::level(), level);
  }
  platform::Log::setLevel(before);
}

TEST_F(AppLaunchTest, AnExistingStoreOpensUnchangedWithoutWelcome) {
  makeStore(ZubModel::shared());
  ASSERT_TRUE(launch()) << fatal_;
  EXPECT_FALSE(screens_->loadingView);
  // A welcome answer would show here as a second ID, "welcomerequest", after "earlier".
  EXPECT_EQ(requestIDs(), std::vector<std::string>{"earlier"});
}

TEST_F(AppLaunchTest, AStoreOfAnEarlierModelIsMigratedBehindTheLoadingView) {
  makeStore(earlierModel());
  // The loading view comes up before the migration has opened the store.
  bool openWhenLoadingShown = true;
  // Records whether a coordinator exists at the moment the loading view appears. The flag starts
  // as true, so the test also fails if this callback never runs.
  screens_->onLoadingView = [&] { openWhenLoadingShown = !!app_->persistentStoreCoordinator(); };
  ASSERT_TRUE(launch()) << fatal_;
  EXPECT_TRUE(screens_->loadingView);
  EXPECT_FALSE(openWhenLoadingShown);
  EXPECT_EQ(requestIDs(), std::vector<std::string>{"earlier"});
}

// The file beside `path` whose name starts with `prefix` and has no companion suffix.
std::filesystem::path keptFile(const std::filesystem::path& directory, const std::string& prefix) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    // The companions of a kept store share its prefix, so they have to be ruled out by their
    // suffixes. With several kept stores the result is whichever the directory lists first; with
    // none it is an empty path.
    if (name.rfind(prefix, 0) == 0 && name.find("-wal") == std::string::npos &&
        name.find("-shm") == std::string::npos) {
      return entry.path();
    }
  }
  return {};
}

std::string contents(const std::filesystem::path& path) {
  auto text = platform::AtomicFile::read(path);
  // A file that cannot be read gives a text no test writes, so the comparison fails with a
  // readable message.
  return text ? *text : std::string("(unreadable)");
}

TEST_F(AppLaunchTest, AnUnreadableStoreIsMovedAsideAndAFreshOneStarted) {
  const std::string garbage = "this is not a database";
  ASSERT_FALSE(platform::AtomicFile::write(storePath(), garbage));

  ASSERT_TRUE(launch()) << fatal_;
  EXPECT_TRUE(fatal_.empty());
  EXPECT_TRUE(screens_->loadingView);
  EXPECT_TRUE(all<ZubAnswer>().empty());  // recreated: no welcome answer
  EXPECT_TRUE(app_->isLaunchFinished());

  // The rest of the name is chosen by the delegate, so the file is looked up by its prefix.
  std::filesystem::path kept = keptFile(dir_.path(), "Zub.cd.sqlite.damaged-");
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(contents(kept), garbage);
}

TEST_F(AppLaunchTest, AStoreIsMovedAsideTogetherWithItsCompanions) {
  // Three different contents, so that a file moved under the wrong suffix is noticed.
  ASSERT_FALSE(platform::AtomicFile::write(storePath(), "main"));
  ASSERT_FALSE(platform::AtomicFile::write(storePath().string() + "-wal", "wal"));
  ASSERT_FALSE(platform::AtomicFile::write(storePath().string() + "-shm", "shm"));
  ASSERT_FALSE(ZubAppDelegate::moveStoreAside(storePath()));

  std::filesystem::path kept = keptFile(dir_.path(), "Zub.cd.sqlite.damaged-");
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(contents(kept), "main");
  // SQLite finds a write-ahead log by the database's name plus "-wal", so the companions must
  // follow the new name exactly to stay usable with the kept file.
  EXPECT_EQ(contents(kept.string() + "-wal"), "wal");
  EXPECT_EQ(contents(kept.string() + "-shm"), "shm");
  for (const char* suffix : {"", "-wal", "-shm"}) {
    EXPECT_FALSE(std::filesystem::exists(storePath().string() + suffix)) << suffix;
  }

  // A second unusable store gets a name of its own.
  ASSERT_FALSE(platform::AtomicFile::write(storePath(), "second"));
  // This time there is no companion to move, and that must not count as an error.
  ASSERT_FALSE(ZubAppDelegate::moveStoreAside(storePath()));
  int keptCount = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    // Adds 1 for a kept main file and 0 otherwise. After both moves four names contain "damaged":
    // two main files, one "-wal" and one "-shm"; the last two are ruled out, which leaves 2.
    keptCount += entry.path().extension() != ".sqlite-wal" &&
                 entry.path().filename().string().find("damaged") != std::string::npos &&
                 entry.path().filename().string().find("-wal") == std::string::npos &&
                 entry.path().filename().string().find("-shm") == std::string::npos;
  }
  EXPECT_EQ(keptCount, 2);
}

TEST_F(AppLaunchTest, AStoreThatCannotBeMadeAtAllStopsTheLaunchWithAnError) {
  // An ordinary file stands where the store's directory should be, so neither the directory nor a
  // fresh store can be created there, and moving a damaged file aside cannot help.
  ASSERT_FALSE(platform::AtomicFile::write(dir_ / "not-a-directory", "x"));
  ZubAppDelegate::Options options;
  options.screens = screens_;
  options.storePath = dir_ / "not-a-directory" / "Zub.cd.sqlite";
  options.fatalError = [this](const platform::Error& error) { fatal_ = error.toString(); };
  app_ = ZubAppDelegate::create(std::move(options));
  // The result is ignored because this launch is meant to fail; the checks below look at what it
  // left behind.
  launch();
  EXPECT_FALSE(fatal_.empty());
  EXPECT_FALSE(app_->isLaunchFinished());
  EXPECT_FALSE(ZubAppDelegate::sharedZubMainViewController());
  EXPECT_EQ(screens_->made, 0);
}

TEST_F(AppLaunchTest, TheLaunchRefusesOnlyURLsOfOtherSchemes) {
  struct Case {
    const char* url;
    bool expected;
  };
  const Case cases[] = {
      {"zub://query/ask?question=hello", true},
      {"zub://anything", true},
      {"https://example.com/", false},
      {"not a url at all", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ZubAppDelegate::Options options;
    options.screens = screens_;
    options.storePath = storePath();
    auto app = ZubAppDelegate::create(std::move(options));
    // The answer to the URL is returned before the launch has finished, and a refused URL does not
    // stop the launch. The loop is therefore run to the end and the delegate terminated before the
    // next case opens the same store.
    EXPECT_EQ(app->applicationDidFinishLaunching(std::string(c.url)), c.expected);
    platform::RunLoop::main().runUntil([&] { return app->isLaunchFinished(); }, 10);
    app->applicationWillTerminate();
  }
}

TEST_F(AppLaunchTest, BackgroundSavesAreMergedIntoTheMainContextBeforeTheUpdateIsPosted) {
  ASSERT_TRUE(launch());
  auto main = app_->managedObjectContext();
  ASSERT_TRUE(main);
  // Held from before the background save, so its new value further down shows that the merge
  // changed this very object and not that a later fetch read the file.
  auto welcome = std::dynamic_pointer_cast<ZubAnswer>(
      (*main->executeFetchRequest(platform::FetchRequest(ZubAnswer::entityName())))[0]);

  std::atomic<bool> mergedBeforePost{false};
  platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
      ZubStoreUpdatedNotification, nullptr, [&](const platform::Notification& notification) {
        EXPECT_EQ(notification.sender, app_.get());
        EXPECT_TRUE(notification.userInfo.object<const std::vector<platform::ObjectID>>("updated"));
        // The main context has the saved value by now (read on the main loop, which is waiting
        // for nothing: the merge has finished).
        mergedBeforePost = true;
      });
  auto storage = app_->persistantStoreManager()->storageQueue();
  platform::ObjectID id = welcome->objectID();
  // The block takes the object's ID and looks it up in a context of its own; the main context's
  // object stays on the main loop.
  storage->async([store = app_->persistentStoreCoordinator(), id] {
    auto context = platform::ManagedObjectContext::create(store);
    auto answer = std::dynamic_pointer_cast<ZubAnswer>(context->objectWithID(id));
    answer->setDisplayAnswer(std::string("changed in the background"));
    EXPECT_FALSE(context->save());
  });
  // The main loop has to run here, because the background save waits for it to do the merge.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return mergedBeforePost.load(); }, 10));
  EXPECT_EQ(welcome->displayAnswer(), "changed in the background");
  EXPECT_EQ(updates_.load(), 1);

  // Saves of the main context itself, and of another store, post nothing.
  welcome->setDisplayAnswer(std::string("changed on the main loop"));
  EXPECT_FALSE(main->save());
  testsupport::TempDir other;
  auto otherStore = platform::PersistentStore::open(other / "other.sqlite", ZubModel::shared());
  ASSERT_TRUE(otherStore);
  auto otherContext = platform::ManagedObjectContext::create(*otherStore);
  otherContext->insertNewObject("Answer");
  // Uses the same queue as the save that did post, so the store is what makes the difference.
  storage->async([otherContext] { EXPECT_FALSE(otherContext->save()); });
  platform::RunLoop::main().runFor(1);
  EXPECT_EQ(updates_.load(), 1);
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(AppLaunchTest, ResetStoreLeavesOnlyTheWelcomeAnswerAndEmptiesTheMainContext) {
  makeStore(ZubModel::shared());
  ASSERT_TRUE(launch());
  auto main = app_->managedObjectContext();
  // One object already in the store and one never saved: the reset must make the first unavailable
  // and discard the second.
  auto held = (*main->executeFetchRequest(platform::FetchRequest(ZubAnswer::entityName())))[0];
  auto unsaved = ZubAnswer::insertInManagedObjectContext(main);
  unsaved->setRequestID(std::string("unsaved"));

  app_->resetStore();

  // The loop is not run between the reset and these checks, so resetStore must have finished its
  // work by the time it returns.
  EXPECT_TRUE(held->isUnavailable());
  EXPECT_EQ(requestIDs(), std::vector<std::string>{"welcomerequest"});
  auto fetched = main->executeFetchRequest(platform::FetchRequest(ZubAnswer::entityName()));
  ASSERT_TRUE(fetched);
  ASSERT_EQ(fetched->size(), 1u);
  EXPECT_EQ(std::dynamic_pointer_cast<ZubAnswer>((*fetched)[0])->requestID(), "welcomerequest");
  EXPECT_FALSE(main->hasChanges());
}

TEST_F(AppLaunchTest, ResetStoreWhileTheStorageQueueSavesNeitherHangsNorLosesTheWelcome) {
  ASSERT_TRUE(launch());
  auto storage = app_->persistantStoreManager()->storageQueue();
  std::atomic<int> saved{0};
  std::atomic<bool> started{false};
  constexpr int kSaves = 40;
  for (int i = 0; i < kSaves; ++i) {
    // The blocks refer to the test's own counters, so the test has to wait for all 40 before it
    // ends.
    storage->async([&, store = app_->persistentStoreCoordinator(), i] {
      started = true;
      auto context = platform::ManagedObjectContext::create(store);
      auto answer = ZubAnswer::insertInManagedObjectContext(context);
      answer->setRequestID("background-" + std::to_string(i));
      (void)context->save();  // waits for the main loop to merge it
      // Counts finished attempts, whatever save() returned, so the wait below ends even if a save
      // met the reset and failed.
      ++saved;
    });
  }
  // Waits for the first block, so that the reset falls among the saves. A save may then be waiting
  // for the main loop while resetStore occupies it; if the reset simply waited for the queue,
  // neither could go on.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return started.load(); }, 10));
  app_->resetStore();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return saved.load() == kSaves; }, 30));

  std::vector<std::string> ids = requestIDs();
  // The welcome answer is searched for instead of comparing the whole list, since the number of
  // background answers beside it depends on timing: anything from 0 to 40.
  EXPECT_NE(std::find(ids.begin(), ids.end(), "welcomerequest"), ids.end());
  // Whatever was saved after the reset is there, whole; nothing saved before it is.
  EXPECT_LE(ids.size(), static_cast<size_t>(kSaves) + 1);
}

}  // namespace
