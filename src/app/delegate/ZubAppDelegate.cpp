/*
 * Runs the application from launch to exit. Launch is a chain of main-loop steps: make the
 * clients, open the store, migrate or replace it if it cannot be used, then make the main screen
 * and run the waiting handlers. After that, saves by other contexts reach the main context through
 * a gate, which must be closed before the save observers are removed. Activation starts location,
 * timers and configuration requests. Reachability is polled on a global queue, so what it shares
 * is atomic or behind a mutex, and callbacks and posted work hold the delegate weakly.
 */
#include "app/delegate/ZubAppDelegate.h"

#include <cstdlib>
#include <system_error>
#include <utility>

#include "app/ZubApplicationURL.h"
#include "app/ZubClassName.h"
#include "app/ZubLocationManager.h"
#include "app/composition/ZubSettingsCheck.h"
#include "app/interfaces/ZubApplicationScreens.h"
#include "app/interfaces/ZubMainScreen.h"
#include "app/metrics/ZubMetricsManager.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubModel.h"
#include "app/models/ZubNetworkStatus.h"
#include "app/service/ZubClient.h"
#include "app/service/ZubHelpQuestionsCache.h"
#include "app/service/ZubWhatsNewCache.h"
#include "app/store/ZubPersistantStoreManager.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/GlobalQueue.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"
#include "platform/Reachability.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/StringTable.h"
#include "platform/WeakCall.h"
#include "platform/store/SaveChanges.h"
#include "platform/store/StoreError.h"
#include "ui/NavigationController.h"
#include "ui/ViewController.h"

namespace {

constexpr const char* kClassName = "ZubAppDelegate";

// Guards sharedDelegate(), which create() writes and shared() reads.
std::mutex& sharedMutex() {
  static std::mutex mutex;
  return mutex;
}

// Weak, so being the shared delegate does not keep it alive: once its last owner lets go, shared()
// gives nullptr.
std::weak_ptr<ZubAppDelegate>& sharedDelegate() {
  static std::weak_ptr<ZubAppDelegate> delegate;
  return delegate;
}

// Keeps the fraction of a second: 1500 milliseconds give 1.5.
double now() { return static_cast<double>(platform::nowMillis()) / 1000.0; }

// The JSON values of an error's user info, as text; a request body is never written out.
std::string describe(const platform::UserInfo& info) {
  nlohmann::json values = nlohmann::json::object();
  for (const std::string& key : info.keys()) {
    if (key == "requestBody") continue;
    // A key that json() gives nothing for is left out, so the log line holds readable values only.
    if (const nlohmann::json* value = info.json(key)) values[key] = *value;
  }
  return platform::Json::serialize(values);
}

void logUnresolved(const platform::Error& error) {
  ZUB_LOG_ERROR("%s: Unresolved error %s, %s", kClassName, error.toString().c_str(),
                describe(error.userInfo).c_str());
}

}  // namespace

std::shared_ptr<ZubAppDelegate> ZubAppDelegate::create(Options options) {
  auto delegate = std::make_shared<ZubAppDelegate>(Private{}, std::move(options));
  // Registered once fully built, so shared() cannot hand out a half-made delegate. A later
  // create() takes the place of the earlier one.
  std::lock_guard lock(sharedMutex());
  sharedDelegate() = delegate;
  return delegate;
}

ZubAppDelegate::ZubAppDelegate(Private, Options options)
    : options_(std::move(options)),
      mergeGate_(std::make_shared<platform::SyncGate>(platform::RunLoop::mainLoop())) {
  // Nothing is known to be reachable until this application's first poll.
  ZubNetworkStatus::setCurrent(0);
  storePath_ = options_.storePath.empty()
                   ? platform::Paths::applicationSupportDirectory() / kStoreFileName
                   : options_.storePath;
}

ZubAppDelegate::~ZubAppDelegate() {
  if (configTimer_) configTimer_->invalidate();
  {
    // checkReachability tests polling_ under this same mutex before it schedules, so a check
    // already running cannot add a new poll after the cancel.
    std::lock_guard lock(pollMutex_);
    polling_ = false;
    if (pollHandle_) pollHandle_->cancel();
  }
  // A save waiting for its merge goes on before the observer is removed (which waits for it).
  mergeGate_->close();
  auto& center = platform::NotificationCenter::defaultCenter();
  // A token is 0 when the observer was not added, or when applicationWillTerminate has already
  // removed it.
  if (mergeToken_ != 0) center.removeObserver(mergeToken_);
  if (failedSaveToken_ != 0) center.removeObserver(failedSaveToken_);
}

std::shared_ptr<ZubAppDelegate> ZubAppDelegate::shared() {
  std::lock_guard lock(sharedMutex());
  return sharedDelegate().lock();
}

std::shared_ptr<ZubMainScreen> ZubAppDelegate::sharedZubMainViewController() {
  auto delegate = shared();
  return delegate ? delegate->mainViewController_ : nullptr;
}

std::shared_ptr<ZubClient> ZubAppDelegate::sharedZubClient() {
  auto delegate = shared();
  return delegate ? delegate->zubClient_ : nullptr;
}

std::shared_ptr<ZubLocationManager> ZubAppDelegate::sharedLocationManager() {
  auto delegate = shared();
  return delegate ? delegate->locationManager_ : nullptr;
}

const std::shared_ptr<ui::MapTileLoader>& ZubAppDelegate::mapTileLoader() {
  // The factory is asked once at most. If it makes nothing, that answer is kept and later calls
  // return nullptr without trying again.
  if (!options_.mapTileLoader && !mapTilesLookedFor_ && options_.makeMapTileLoader)
    options_.mapTileLoader = options_.makeMapTileLoader();
  mapTilesLookedFor_ = true;
  return options_.mapTileLoader;
}

std::shared_ptr<platform::ManagedObjectContext> ZubAppDelegate::sharedManagedObjectContext() {
  auto delegate = shared();
  return delegate ? delegate->managedObjectContext() : nullptr;
}

int ZubAppDelegate::networkStatus() { return ZubNetworkStatus::current(); }

// ---- Launch ----

bool ZubAppDelegate::applicationWillFinishLaunching() {
  if (auto metrics = ZubMetricsManager::sharedInstance()) {
    launchEvent_ = metrics->metricEventWithSource(kZubMetricSourceApplication);
    // Stopped in postFinishLaunchWithWelcome, so the time includes opening the store and any
    // migration.
    launchEvent_->startTimerWithName("Launch");
  }
  return true;
}

bool ZubAppDelegate::applicationDidFinishLaunching(const std::optional<std::string>& launchURL) {
  // Covers a caller that skipped the earlier step. Without metrics there is still no event, and
  // the launch goes on without one.
  if (!launchEvent_) applicationWillFinishLaunching();
  vordaClient_ = ZubVordaClient::create();
  vordaClient_->setDelegate(shared_from_this());
  // Errors only, unless the user asks for more (the metrics library's warnings, for one).
  platform::Log::setLevel(ZubSettingsCheck::logLevel(ZubSettingsCheck::processEnvironment()));
  locationManager_ =
      options_.locationManager ? options_.locationManager : std::make_shared<ZubLocationManager>();
  zubClient_ = ZubClient::create();
  // The client belongs to this delegate; a strong capture in its sources would make a cycle that
  // keeps both alive.
  std::weak_ptr<ZubAppDelegate> weak = weak_from_this();
  zubClient_->setLocationSource([weak]() -> std::optional<ZubClient::Location> {
    auto self = weak.lock();
    if (!self || !self->locationManager_) return std::nullopt;
    std::optional<ZubLocationManager::Location> where = self->locationManager_->location();
    if (!where) return std::nullopt;
    return ZubClient::Location{where->latitude, where->longitude, where->altitude,
                               where->horizontalAccuracy};
  });
  zubClient_->setManagedObjectContextSource([weak] {
    auto self = weak.lock();
    return self ? self->managedObjectContext() : nullptr;
  });
  if (options_.screens) options_.screens->showSplash();
  bool result = true;
  // The URL is only checked here, not opened. One that does not parse makes the result false, yet
  // the launch continues.
  if (launchURL) result = ZubApplicationURL::parse(*launchURL).ok();
  // Posted, so this method returns before the store is touched and the splash is asked for first.
  platform::RunLoop::main().post(
      platform::weakCall(weak_from_this(), &ZubAppDelegate::setupCoreData));
  return result;
}

void ZubAppDelegate::whenLaunchFinished(std::function<void()> handler) {
  if (!handler) return;
  // After the launch the handler runs at once, inside this call; before it, handlers wait in the
  // order they came. A launch that ends in fail() does not run them.
  if (launchFinished_) return handler();
  launchFinishedHandlers_.push_back(std::move(handler));
}

std::shared_ptr<const platform::ManagedObjectModel> ZubAppDelegate::managedObjectModel() {
  if (!managedObjectModel_) managedObjectModel_ = ZubModel::shared();
  return managedObjectModel_;
}

std::shared_ptr<platform::ManagedObjectContext> ZubAppDelegate::managedObjectContext() {
  // Made on first use, and only once a store is open: until then callers get nullptr and have to
  // cope with it. Since it is made lazily, the first call belongs on the main loop.
  if (!managedObjectContext_ && coordinator_) {
    managedObjectContext_ = platform::ManagedObjectContext::create(coordinator_);
    // It merges every save of the store, so what it has read stays current: the conversation's
    // rows then read the store once, not at every table update.
    managedObjectContext_->setRetainsRegisteredObjects(true);
    // Published as a bare address, so a saving thread can recognise the main context's own saves
    // without touching the context.
    mainContextIdentity_.store(managedObjectContext_.get());
  }
  return managedObjectContext_;
}

void ZubAppDelegate::setupCoreData() {
  std::error_code ignored;
  // Asked before opening, which can create the file. Only a store that was not there gets the
  // welcome message.
  bool existed = std::filesystem::exists(storePath_, ignored);
  platform::Paths::ensureDirectory(storePath_.parent_path());
  // Tried without migration first: a store that already fits opens with no loading view.
  auto opened =
      platform::PersistentStore::open(storePath_, managedObjectModel(), storeOptions(false));
  if (opened) {
    coordinator_ = *opened;
    platform::RunLoop::main().post([weak = weak_from_this(), welcome = !existed] {
      if (auto self = weak.lock()) self->postFinishLaunchWithWelcome(welcome);
    });
    return;
  }
  // A full disk, a lock, a read-only file or an input/output error: the store is left as it is
  // for a later launch, which finds everything in it.
  const platform::Error& error = opened.error();
  // The domain is checked along with the code, because the same number can mean something else in
  // another domain.
  const bool needsMigration =
      error.domain == platform::kStoreErrorDomain &&
      error.code == static_cast<long>(platform::StoreErrorCode::Incompatible);
  if (!needsMigration && platform::storeConditionOf(error) != platform::StoreCondition::Damaged) {
    return fail(error);
  }
  if (options_.screens) options_.screens->showLoadingView();
  // Posted, so the loading view is asked for and this step returns before the migration occupies
  // the main loop.
  platform::RunLoop::main().post(
      platform::weakCall(weak_from_this(), &ZubAppDelegate::migrateCoreData));
}

void ZubAppDelegate::migrateCoreData() {
  // The same options serve both tries below: the first migrates the existing file, the second
  // starts a new one at the path that moveStoreAside has freed.
  platform::PersistentStoreOptions migrate = storeOptions(true);
  auto opened = platform::PersistentStore::open(storePath_, managedObjectModel(), migrate);
  if (!opened) {
    // Only a file that cannot be used as it is goes aside; it is kept, never deleted.
    if (platform::storeConditionOf(opened.error()) != platform::StoreCondition::Damaged) {
      return fail(opened.error());
    }
    ZUB_LOG_INFO("%s: the answer store cannot be used (%s); starting a fresh one", kClassName,
                 opened.error().toString().c_str());
    if (auto error = moveStoreAside(storePath_)) return fail(*error);
    opened = platform::PersistentStore::open(storePath_, managedObjectModel(), migrate);
    if (!opened) return fail(opened.error());
  }
  coordinator_ = *opened;
  platform::RunLoop::main().post([weak = weak_from_this()] {
    // No welcome on this path, even when the store is a fresh one: a file was there before.
    if (auto self = weak.lock()) self->postFinishLaunchWithWelcome(false);
  });
}

std::optional<platform::Error> ZubAppDelegate::moveStoreAside(const std::filesystem::path& path) {
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored)) {
    // Companions without their store are of no use to anyone.
    return platform::PersistentStore::destroy(path);
  }
  // The main file goes first, because its new name decides the names of its companions.
  platform::Result<std::filesystem::path> moved = platform::AtomicFile::moveAside(path);
  if (!moved) return moved.error();
  // These are SQLite's side files. A write-ahead log can hold committed changes that the main file
  // lacks, so it has to keep its store's name: a store moved to "x" takes its log to "x-wal". Left
  // behind, it would lie beside the new store.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    std::filesystem::path companion = path.string() + suffix;
    if (!std::filesystem::exists(companion, ignored)) continue;
    std::error_code error;
    std::filesystem::rename(companion, moved->string() + suffix, error);
    // The error goes back to migrateCoreData, which ends the launch through fail() before a fresh
    // store is opened next to the leftover file.
    if (error) {
      return platform::Error{platform::AtomicFile::kErrorDomain,
                             platform::AtomicFile::kMoveFailed,
                             "cannot move " + companion.string() + " aside: " + error.message(),
                             {}};
    }
  }
  ZUB_LOG_ERROR("%s: the answer store could not be read; it was kept as %s and a fresh one started",
                kClassName, moved->string().c_str());
  return std::nullopt;
}

void ZubAppDelegate::fail(const platform::Error& error) {
  logUnresolved(error);
  // The log gets the original error; the copy handed to fatalError keeps its domain and code but
  // carries a description written for the user.
  platform::Error told = error;
  told.description = storeProblemText(error, storePath_);
  if (options_.fatalError) options_.fatalError(told);
}

platform::PersistentStoreOptions ZubAppDelegate::storeOptions(bool migrate) const {
  return {.automaticMigration = migrate, .busyTimeout = options_.storeBusyTimeout};
}

std::string ZubAppDelegate::storeProblemText(const platform::Error& error,
                                             const std::filesystem::path& path) {
  const std::string store = "the answer store " + path.string();
  // The first four conditions are those where the store was not changed, and each text says so
  // with its remedy. The rest fall through to a general text that quotes the error's own
  // description.
  switch (platform::storeConditionOf(error)) {
    case platform::StoreCondition::Busy:
      return store +
             " is in use by another program; it was left as it is: close that program, then "
             "start Zub again";
    case platform::StoreCondition::Full:
      return "the disk that holds " + store +
             " is full; the store was left as it is: free some space, then start Zub again";
    case platform::StoreCondition::ReadOnly:
      return store +
             " cannot be written (the file, its folder or its disk is read-only); it was left as "
             "it is: make it writable, then start Zub again";
    case platform::StoreCondition::Unreadable:
      return store +
             " could not be read (an input/output error); it was left as it is: check the disk, "
             "then start Zub again";
    case platform::StoreCondition::Damaged:
    case platform::StoreCondition::Other:
      break;
  }
  return store + " cannot be opened: " + error.description +
         "; make sure the folder it is in (under ZUB_HOME, or the XDG data directory) can be "
         "written";
}

void ZubAppDelegate::postFinishLaunchWithWelcome(bool welcome) {
  // Needs coordinator_, which both ways here set before posting this step.
  persistantStoreManager_ = ZubPersistantStoreManager::create(coordinator_);
  if (welcome) storeWelcomeMessage();
  std::weak_ptr<ZubAppDelegate> weak = weak_from_this();
  // Both observers are in place before the main screen is made, so a save that ends while the
  // screen is being built is not missed.
  mergeToken_ = platform::NotificationCenter::defaultCenter().addObserver(
      platform::ManagedObjectContext::kDidSaveNotification, nullptr,
      [weak](const platform::Notification& notification) {
        if (auto self = weak.lock()) self->mergeBackgroundChangesFromNotification(notification);
      });
  failedSaveToken_ = platform::NotificationCenter::defaultCenter().addObserver(
      platform::ManagedObjectContext::kDidFailToSaveNotification, nullptr,
      [weak](const platform::Notification& notification) {
        if (auto self = weak.lock()) self->holdUnsavedChangesFromNotification(notification);
      });
  if (options_.screens) {
    mainViewController_ = options_.screens->makeMainScreen();
    options_.screens->installMainScreen(mainViewController_);
  }
  if (launchEvent_) {
    launchEvent_->stopTimerWithName("Launch");
    if (auto metrics = ZubMetricsManager::sharedInstance()) {
      metrics->recordMetricEvent(*launchEvent_);
      metrics->uploadMetrics();
    }
  }
  // Set before the handlers run: one that calls whenLaunchFinished again is served at once instead
  // of joining a list nobody will read.
  launchFinished_ = true;
  // Moved out first, so the loop walks a list that no handler can change. The clear that follows
  // is needed because a moved-from vector has no promised content.
  std::vector<std::function<void()>> handlers = std::move(launchFinishedHandlers_);
  launchFinishedHandlers_.clear();
  for (auto& handler : handlers) handler();
}

void ZubAppDelegate::storeWelcomeMessage() {
  auto context = managedObjectContext();
  // There is no context without an open store, and then no message is stored.
  if (!context) return;
  auto answer = ZubAnswer::insertInManagedObjectContext(context);
  if (!answer) return;
  answer->setRequestID(std::string(kWelcomeRequestID));
  answer->setSent(now());
  answer->setSortDate(now());
  answer->setReceived(now());
  answer->setInputText(platform::StringTable::localizedString("WELCOME_REQUEST"));
  answer->setIsFeedbackSentValue(true);
  answer->setTemplate(std::string("answer"));
  answer->setDisplayAnswer(platform::StringTable::localizedString("WELCOME_CANNED_RESPONSE"));
  (void)context->save();
}

void ZubAppDelegate::mergeBackgroundChangesFromNotification(
    const platform::Notification& notification) {
  std::shared_ptr<const platform::SaveChanges> changes =
      platform::SaveChanges::from(notification.userInfo);
  // The observer hears saves from every context in the process, so those of another store are
  // dropped here.
  if (!changes || !coordinator_ || changes->store != coordinator_.get()) return;
  // The saving thread compares identities only; the main context itself is the main loop's.
  if (notification.sender != nullptr && notification.sender == mainContextIdentity_.load()) return;
  std::weak_ptr<ZubAppDelegate> weak = weak_from_this();
  // The gate runs the job for the main loop and reports whether it ran. The job shares ownership
  // of the changes and holds the delegate weakly, so it depends on nothing in this stack frame.
  bool merged = mergeGate_->run([weak, changes] {
    if (auto self = weak.lock()) {
      if (auto context = self->managedObjectContext()) context->mergeChanges(*changes);
      // The store manager saves what it holds unsaved with each later save: this one wrote it.
      self->noteAnswersSaved();
    }
  });
  // Leaving: the screens are going, and the save is in the store all the same.
  if (!merged) return;
  // Posted after the merge, so a listener that reads the main context finds the new values there.
  platform::NotificationCenter::defaultCenter().post(ZubStoreUpdatedNotification, this,
                                                     notification.userInfo);
}

void ZubAppDelegate::holdUnsavedChangesFromNotification(
    const platform::Notification& notification) {
  std::shared_ptr<const platform::SaveChanges> changes =
      platform::SaveChanges::from(notification.userInfo);
  if (!changes || !coordinator_ || changes->store != coordinator_.get()) return;
  // The main context's own unsaved changes stay in it anyway.
  if (notification.sender != nullptr && notification.sender == mainContextIdentity_.load()) return;
  // May be null; noteAnswersUnsaved then takes the condition as Other.
  std::shared_ptr<const platform::Error> error =
      notification.userInfo.object<const platform::Error>("error");
  // Carries the result out of the job. It is shared, not a reference to a local, so the job owns
  // the place it writes to.
  auto seen = std::make_shared<std::shared_ptr<const platform::SaveChanges>>();
  std::weak_ptr<ZubAppDelegate> weak = weak_from_this();
  bool held = mergeGate_->run([weak, changes, error, seen] {
    auto self = weak.lock();
    if (!self) return;
    if (auto context = self->managedObjectContext()) *seen = context->holdChanges(*changes);
    self->noteAnswersUnsaved(error.get());
  });
  // With the gate closed, or nothing held by the context, there is nothing new to show and no
  // notification goes out.
  if (!held || !*seen) return;
  // Sends what holdChanges returned, not the failed save's own changes, so listeners hear of what
  // the main context took in.
  platform::NotificationCenter::defaultCenter().post(ZubStoreUpdatedNotification, this,
                                                     platform::SaveChanges::userInfo(*seen));
}

void ZubAppDelegate::noteAnswersUnsaved(const platform::Error* error) {
  const platform::StoreCondition condition =
      error ? platform::storeConditionOf(*error) : platform::StoreCondition::Other;
  // Done for each failure, before the once-only test below, because the cause can change within a
  // spell: a busy store may later be a full disk.
  if (mainViewController_) {
    mainViewController_->showUnsavedAnswersNotice(unsavedAnswersText(condition));
  }
  if (answersUnsaved_) return;
  // Once for each spell of failing saves, however many saves fail in it.
  answersUnsaved_ = true;
  ZUB_LOG_ERROR(
      "%s: answers cannot be saved to the store: %s; they are shown and kept until a "
      "save works",
      kClassName, error ? error->description.c_str() : "unknown error");
  ZubClient::injectTransientMessage(platform::StringTable::localizedString("STORE_SAVE_FAILED"),
                                    ui::Accessibility::Politeness::Assertive);
}

void ZubAppDelegate::noteAnswersSaved() {
  if (!answersUnsaved_) return;
  // Ends the spell, so the next failing save is logged and announced again.
  answersUnsaved_ = false;
  ZUB_LOG_INFO("%s: the answers held unsaved are saved to the store now", kClassName);
  if (mainViewController_) mainViewController_->clearUnsavedAnswersNotice();
}

std::string ZubAppDelegate::unsavedAnswersText(platform::StoreCondition condition) {
  switch (condition) {
    case platform::StoreCondition::Full:
      return platform::StringTable::localizedString("STORE_UNSAVED_FULL");
    case platform::StoreCondition::ReadOnly:
      return platform::StringTable::localizedString("STORE_UNSAVED_READ_ONLY");
    case platform::StoreCondition::Busy:
      return platform::StringTable::localizedString("STORE_UNSAVED_BUSY");
    // Conditions without a text of their own share the general one.
    case platform::StoreCondition::Unreadable:
    case platform::StoreCondition::Damaged:
    case platform::StoreCondition::Other:
      break;
  }
  return platform::StringTable::localizedString("STORE_UNSAVED");
}

std::optional<platform::Error> ZubAppDelegate::unsavedChangesError() const {
  return unsavedChangesError_;
}

void ZubAppDelegate::resetStore() {
  if (!coordinator_) return;
  // The store's own write lock orders this after any save under way; nothing here waits for the
  // storage queue, whose saves wait for the main loop to merge.
  if (auto error = coordinator_->recreate()) logUnresolved(*error);
  // The context's objects belong to rows that are gone. It is reset before the welcome message is
  // inserted, which the reset would otherwise throw away.
  if (managedObjectContext_) managedObjectContext_->reset();
  storeWelcomeMessage();
}

void ZubAppDelegate::saveContext() {
  if (!managedObjectContext_ || !managedObjectContext_->hasChanges()) return;
  if (auto error = managedObjectContext_->save()) logUnresolved(*error);
}

// ---- Activation ----

void ZubAppDelegate::startTimingScreens(bool start) {
  auto metrics = ZubMetricsManager::sharedInstance();
  if (!metrics || !mainViewController_) return;
  std::shared_ptr<ui::NavigationController> navigation =
      mainViewController_->navigationController();
  if (!navigation) return;
  // Covers each screen on the navigation stack, not just the top one. The controller's address
  // pairs a start with its stop.
  for (const auto& controller : navigation->viewControllers()) {
    if (!controller) continue;
    if (start) {
      metrics->startTimingViewController(controller.get(), ZubClassNameOf(*controller));
    } else {
      metrics->stopTimingViewController(controller.get());
    }
  }
}

void ZubAppDelegate::setActive(bool active) {
  // Repeating the current state does nothing, so sessions and screen timers are not started or
  // stopped twice.
  if (active == active_) return;
  if (active) {
    applicationDidBecomeActive();
  } else {
    applicationWillResignActive();
  }
}

void ZubAppDelegate::applicationDidBecomeActive() {
  active_ = true;
  if (auto metrics = ZubMetricsManager::sharedInstance()) metrics->startSessionTimer();
  startTimingScreens(true);
  if (locationManager_) {
    locationManager_->requestWhenInUseAuthorization();
    locationManager_->startUpdatingLocation();
  }
  spinupClient();
  // This method can also be called directly, without setActive's test; two repeating timers would
  // double the requests.
  if (configTimer_) configTimer_->invalidate();
  std::weak_ptr<ZubAppDelegate> weak = weak_from_this();
  // spinupClient has just asked for the configuration, so the timer only has to repeat that at its
  // interval.
  configTimer_ = platform::RunLoop::main().scheduleTimer(
      kConfigurationInterval, true,
      [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->refreshConfiguration();
      },
      kConfigurationTolerance);

  auto whatsNew = ZubWhatsNewCache::create();
  // The set owns the refresher while it works; nothing else here would keep it alive past this
  // method.
  refreshers_.insert(whatsNew);
  // The handler is set before the refresh starts, so an early finish is not missed. It knows the
  // refresher weakly, since the refresher holding itself through its own handler would not be
  // freed.
  whatsNew->setFinished([weak, key = std::weak_ptr<void>(whatsNew)] {
    auto self = weak.lock();
    // This strong pointer keeps the refresher alive until the handler returns, although the erase
    // below may drop its last other owner.
    auto refresher = key.lock();
    if (self && refresher) self->refreshers_.erase(refresher);
  });
  whatsNew->refreshCachedWhatsNew();

  auto questions = ZubHelpQuestionsCache::create();
  refreshers_.insert(questions);
  questions->setFinished([weak, key = std::weak_ptr<void>(questions)] {
    auto self = weak.lock();
    auto refresher = key.lock();
    if (self && refresher) self->refreshers_.erase(refresher);
  });
  questions->refreshCachedQuestions();
}

void ZubAppDelegate::applicationWillResignActive() {
  // Stops what belongs to the foreground. Reachability polling goes on until termination or
  // destruction.
  active_ = false;
  if (locationManager_) locationManager_->stopUpdatingLocation();
  if (configTimer_) {
    configTimer_->invalidate();
    configTimer_.reset();
  }
  startTimingScreens(false);
  if (auto metrics = ZubMetricsManager::sharedInstance()) metrics->stopSessionTimer();
}

void ZubAppDelegate::applicationWillTerminate() {
  if (configTimer_) {
    configTimer_->invalidate();
    configTimer_.reset();
  }
  {
    // The flag and the cancel go together under the mutex: a check in progress either scheduled
    // its next poll before this, which is cancelled, or sees the flag and schedules none.
    std::lock_guard lock(pollMutex_);
    polling_ = false;
    if (pollHandle_) pollHandle_->cancel();
  }
  // From here no save waits for the main loop: removing the observer waits only for merges
  // that are returning, and the storage queue finishes without the loop's help.
  mergeGate_->close();
  auto& center = platform::NotificationCenter::defaultCenter();
  // The tokens are set to 0 in the same step, so the destructor does not remove the observers a
  // second time.
  center.removeObserver(std::exchange(mergeToken_, 0));
  center.removeObserver(std::exchange(failedSaveToken_, 0));
  if (persistantStoreManager_) {
    // Questions and replies that come later are not stored; what the queue holds is written,
    // with one more try at what earlier saves could not write.
    persistantStoreManager_->stopObserving();
    persistantStoreManager_->finishWriting();
    // Shared with the queued job, which may run only after the limit below has passed and this
    // method has returned.
    auto drained = std::make_shared<std::atomic<bool>>(false);
    // Queued behind the writing asked for above, this job marks its end. The wake-up makes a
    // sleeping main loop test the flag at once.
    persistantStoreManager_->storageQueue()->async([drained] {
      drained->store(true);
      platform::RunLoop::main().wakeUp();
    });
    // The loop keeps running while it waits, so work posted to it is still served. The limit keeps
    // a slow or stuck disk from holding up the exit without end.
    platform::RunLoop::main().runUntil([drained] { return drained->load(); }, kDrainLimit);
    // Read after the wait, so that it takes in the last try at writing.
    unsavedChangesError_ = persistantStoreManager_->unsavedChangesError();
  }
  // The store manager has recorded the events of the answers it stored; the questions still
  // without an answer are recorded now, and one more upload takes them all, so that none waits
  // for a later session (or is lost with the running batch).
  if (zubClient_) zubClient_->recordUnansweredQueries();
  if (auto metrics = ZubMetricsManager::sharedInstance()) metrics->uploadMetrics();
}

// ---- Configuration and reachability ----

void ZubAppDelegate::spinupClient() {
  refreshConfiguration();
  std::weak_ptr<ZubAppDelegate> weak = weak_from_this();
  platform::GlobalQueue::shared()->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    bool first = false;
    // Each activation and each change of network status comes through here, but only the first
    // starts polling. Otherwise every call would add another chain of polls beside the running
    // one.
    std::call_once(self->reachabilityOnce_, [&] {
      std::string host = self->reachabilityHost();
      if (self->options_.reachability) {
        self->reachability_ = [probe = self->options_.reachability, host] { return probe(host); };
      } else {
        auto reachability = platform::Reachability::forHostName(host);
        self->reachability_ = [reachability] {
          return static_cast<int>(reachability->currentStatus());
        };
      }
      first = true;
    });
    // Outside call_once, when reachability_ is set and the once flag is released, so the check
    // does not run inside the guarded block.
    if (first) self->checkReachability();
  });
}

std::string ZubAppDelegate::reachabilityHost() const {
  // A configured host wins over the one in the service URL. If that URL does not parse, the host
  // is an empty string.
  if (!options_.serviceHost.empty()) return options_.serviceHost;
  platform::Result<platform::Url> url = platform::Url::parse(ZubVordaClient::serviceURL());
  return url ? url->host() : std::string();
}

void ZubAppDelegate::refreshConfiguration() {
  std::shared_ptr<ZORMetricEvent> event;
  if (auto metrics = ZubMetricsManager::sharedInstance()) {
    event = metrics->metricEventForClass(kClassName);
    event->startTimerWithName("SlashInit");
  }
  {
    std::lock_guard lock(asrMutex_);
    // Replaces the event of a request still unanswered, which is then not recorded. The next reply
    // stops whichever event is here.
    configEvent_ = event;
  }
  if (vordaClient_) {
    configurationRequested_ = true;
    vordaClient_->sendRequestWithActivity(ZubVordaClient::kActivityConfiguration, nullptr);
  }
}

void ZubAppDelegate::zubVordaClient(ZubVordaClient&, const platform::Error&) {
  configurationAnswered_ = true;
  // The timer repeats the request, so a service that stays away would otherwise be announced at
  // every interval.
  if (!serviceProblemTold_) {
    serviceProblemTold_ = true;
    // Every question would get "something went wrong": the conversation says why, once it is
    // there to show it.
    const bool unset = ZubVordaClient::serviceURL() == ZubVordaClient::kDefaultServiceURL;
    std::string text = platform::StringTable::localizedString(unset ? "NO_ANSWER_SERVICE"
                                                                    : "ANSWER_SERVICE_UNREACHABLE");
    // The text is captured by value and the delegate not at all, so the handler can wait for the
    // end of the launch on its own.
    whenLaunchFinished([text] {
      ZubClient::injectTransientMessage(text, ui::Accessibility::Politeness::Assertive);
    });
  }
  if (!options_.serviceUnreachable) return;
  // Taken out and cleared before the call, so the report is made once, even if it leads back here.
  auto report = std::move(options_.serviceUnreachable);
  options_.serviceUnreachable = nullptr;
  report();
}

void ZubAppDelegate::zubVordaClient(ZubVordaClient&, const nlohmann::json& reply) {
  configurationAnswered_ = true;
  auto defaults = platform::Preferences::standard();
  if (reply.is_object()) {
    if (const nlohmann::json* timeout = platform::Json::member(reply, "timeout")) {
      std::optional<int64_t> value = platform::Json::integerValue(*timeout);
      // Zero is ignored, and so is a value that is neither number nor string, such as true; the
      // stored timeout then stays. An accepted value is stored in the form the reply gave it.
      if (value && *value != 0 && (timeout->is_number() || timeout->is_string())) {
        defaults->setObject(*timeout, "kZub_Timeout");
      }
    }
    if (const nlohmann::json* text = platform::Json::member(reply, "timeoutText")) {
      if (text->is_string() && !text->get_ref<const std::string&>().empty()) {
        defaults->setObject(*text, "kZub_Timeout_Text");
      }
    }
    if (std::optional<std::string> endpoint = platform::Json::string(reply, "asrEndpoint")) {
      platform::Result<platform::Url> url = platform::Url::parse(*endpoint);
      // A relative address such as "/asr" is dropped, as is one without a host part, and the
      // endpoint from an earlier reply stays in use.
      if (!endpoint->empty() && url && url->isAbsolute() && url->hasAuthority()) {
        std::lock_guard lock(asrMutex_);
        signedASRURL_ = *url;
      }
    }
  }
  if (auto error = defaults->synchronize()) {
    ZUB_LOG_ERROR("%s: %s", kClassName, error->toString().c_str());
  }
  std::shared_ptr<ZORMetricEvent> event;
  {
    std::lock_guard lock(asrMutex_);
    // Taken out under the lock and used outside it. A second reply finds no event and returns
    // early, so one request is recorded once.
    event = std::move(configEvent_);
    configEvent_.reset();
  }
  if (!event) return;
  event->stopTimerWithName("SlashInit");
  if (auto metrics = ZubMetricsManager::sharedInstance()) metrics->recordMetricEvent(*event);
}

std::optional<platform::Url> ZubAppDelegate::signedASRURL() const {
  // Returns a copy made under the lock, so the caller's value does not change when a later reply
  // brings another endpoint.
  std::lock_guard lock(asrMutex_);
  return signedASRURL_;
}

std::shared_ptr<ZORMetricEvent> ZubAppDelegate::configEvent() const {
  std::lock_guard lock(asrMutex_);
  return configEvent_;
}

void ZubAppDelegate::checkReachability() {
  if (!reachability_) return;
  int status = reachability_();
  int previous = currentNetworkStatus_.load();
  // A change from 1 to 2 asks for the configuration again. A change from 0 does not, as on the
  // first poll, when the activation has just asked.
  if (status != previous && previous != 0) {
    // The request starts on the main loop, like every other configuration request.
    platform::RunLoop::main().post(
        platform::weakCall(weak_from_this(), &ZubAppDelegate::spinupClient));
  }
  currentNetworkStatus_.store(status);
  ZubNetworkStatus::setCurrent(status);
  // Held over both the test and the scheduling, so stopping the polls cannot fall between them.
  std::lock_guard lock(pollMutex_);
  if (!polling_) return;
  // Each check schedules the next one after its probe has returned, so slow probes do not overlap.
  pollHandle_ = platform::GlobalQueue::shared()->after(
      kReachabilityInterval,
      platform::weakCall(weak_from_this(), &ZubAppDelegate::checkReachability));
}

// ---- URLs ----

bool ZubAppDelegate::openURL(const std::string& text) {
  platform::Result<ZubApplicationURL> url = ZubApplicationURL::parse(text);
  if (!url) {
    // The text may come from anywhere: the reason only.
    ZUB_LOG_ERROR("%s: URL not opened: %s", kClassName, url.error().description.c_str());
    return false;
  }
  // A valid URL without a question still counts as opened and returns true.
  if (const std::optional<std::string>& question = url->question()) {
    platform::RunLoop::main().post([text = *question] {
      // Looked up when the posted job runs, not now. If there is no main screen by then, the
      // question is dropped.
      if (auto main = ZubAppDelegate::sharedZubMainViewController()) {
        main->sendQuery(text, ZubQueryTypeBTW, {});
      }
    });
  }
  return true;
}
