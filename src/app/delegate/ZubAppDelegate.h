#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app/models/ZubAnswer.h"
#include "app/service/ZubVordaClient.h"
#include "app/store/ZubStoreNotifications.h"
#include "metrics/ZORMetricEvent.h"
#include "platform/Error.h"
#include "platform/NotificationCenter.h"
#include "platform/SyncGate.h"
#include "platform/Task.h"
#include "platform/Timer.h"
#include "platform/Url.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/StoreError.h"

class ZubApplicationScreens;
class ZubClient;
class ZubLocationManager;
class ZubMainScreen;
class ZubPersistantStoreManager;
namespace ui {
class MapTileLoader;
}

// The root of the running application. At launch it makes the long-lived components (the
// configuration's transport client, the location manager, the question client), shows the splash
// and opens the answer store off the launch path: unchanged if it can, by an automatic migration
// behind the loading view if it must, and as a last resort, for a file that cannot be used as it
// is (damaged, or no store of this model), by moving it aside and starting a fresh store. A store
// that cannot be opened for a reason of the moment (a full disk, a lock, a read-only or
// unreadable file) is left as it is and the launch stops (Options::fatalError). Once the store is
// open it makes the store manager, writes a welcome answer into a new store, merges every
// background save into the main context and installs the main screen.
//
// While active it keeps the configuration current (at activation, every 30 s, and after some
// reachability changes), polls the answer service's host every 2 s, times the session and the
// screens, and has the what's-new and help documents refreshed. It handles "zub" URLs.
//
//   auto app = ZubAppDelegate::create({.screens = host});
//   app->applicationWillFinishLaunching();
//   app->applicationDidFinishLaunching(std::nullopt);
//   app->applicationDidBecomeActive();
//   ... platform::RunLoop::main().run() ...
//   app->applicationWillResignActive();
//   app->applicationWillTerminate();
//
// Main loop only, except mergeBackgroundChangesFromNotification (the saving thread) and
// checkReachability (the global queue). The class accessors read the most recently made
// delegate that is still alive.
class ZubAppDelegate : public ZubVordaClientDelegate,
                       public std::enable_shared_from_this<ZubAppDelegate> {
  struct Private {};

 public:
  static constexpr const char* kStoreFileName = "Zub.cd.sqlite";
  static constexpr const char* kWelcomeRequestID = ZubAnswer::kWelcomeRequestID;
  static constexpr double kConfigurationInterval = 30;
  static constexpr double kConfigurationTolerance = 3;
  static constexpr double kReachabilityInterval = 2;
  // How long leaving waits for the storage queue (seconds of the main loop's clock).
  static constexpr double kDrainLimit = 10;

  struct Options {
    // The window side; required.
    std::shared_ptr<ZubApplicationScreens> screens;
    // The store file; empty: "Zub.cd.sqlite" in the application-support directory.
    std::filesystem::path storePath;
    // The reachability status (0 none, 1 Wi-Fi, 2 WWAN) of a host name, read on the global
    // queue; empty: platform::Reachability.
    std::function<int(const std::string& host)> reachability;
    // The host whose reachability is polled; empty: the answer service endpoint's host.
    std::string serviceHost;
    // Called when the store cannot be opened (a full disk, a lock, a read-only or unreadable
    // file: left as it is), or cannot be made afresh in place of a damaged one; the application
    // cannot go on. The error's description is one line for the user (storeProblemText).
    std::function<void(const platform::Error&)> fatalError;
    // The location manager; null: one reading ZUB_LOCATION.
    std::shared_ptr<ZubLocationManager> locationManager;
    // Called once, the first time the configuration cannot be fetched from the answer service.
    // The user is told too, once, in the conversation ("NO_ANSWER_SERVICE" when none is set,
    // else "ANSWER_SERVICE_UNREACHABLE").
    std::function<void()> serviceUnreachable;
    // How long opening the store waits for another program's lock on it (seconds).
    double storeBusyTimeout = 10;
    // The street map's tiles, shared by every map; null: made on first use by
    // `makeMapTileLoader` (the application gives ZubMapTiles::makeLoader, which reads
    // ZUB_MAP_TILES), and none without it.
    std::shared_ptr<ui::MapTileLoader> mapTileLoader;
    std::function<std::shared_ptr<ui::MapTileLoader>()> makeMapTileLoader;
  };

  static std::shared_ptr<ZubAppDelegate> create(Options options);
  ZubAppDelegate(Private, Options options);
  ~ZubAppDelegate() override;
  ZubAppDelegate(const ZubAppDelegate&) = delete;
  ZubAppDelegate& operator=(const ZubAppDelegate&) = delete;

  // The running application's delegate, or null.
  static std::shared_ptr<ZubAppDelegate> shared();

  // Class accessors: null (0) before launch has set them.
  static std::shared_ptr<ZubMainScreen> sharedZubMainViewController();
  static std::shared_ptr<ZubClient> sharedZubClient();
  static std::shared_ptr<ZubLocationManager> sharedLocationManager();
  static std::shared_ptr<platform::ManagedObjectContext> sharedManagedObjectContext();
  // The reachability last polled (ZubNetworkStatus): 0 until the first poll says otherwise.
  static int networkStatus();

  // Launch.
  bool applicationWillFinishLaunching();
  // False only when `launchURL` is given and is no "zub" URL, or one whose question cannot be
  // read (ZubApplicationURL). The store opens later, on the main loop.
  bool applicationDidFinishLaunching(const std::optional<std::string>& launchURL);
  // Runs (once) when the main screen has been installed; a handler set after that runs at once.
  void whenLaunchFinished(std::function<void()> handler);
  bool isLaunchFinished() const { return launchFinished_; }

  // Lifecycle.
  void applicationDidBecomeActive();
  void applicationWillResignActive();
  // Whether the application is active: from applicationDidBecomeActive to
  // applicationWillResignActive.
  bool isActive() const { return active_; }
  // The window came to the front (true) or went to the back (false): becomes active or resigns,
  // when that changes anything.
  void setActive(bool active);
  // Stops the timers and the polling, stops merging (a save waiting for its merge goes on at
  // once), has the store manager take no more work, and runs the main loop until the storage
  // queue has written what it holds (at most kDrainLimit seconds). Nothing it waits for waits
  // for the main loop. Call before letting go of the delegate.
  void applicationWillTerminate();

  // "zub" URLs (ZubApplicationURL): false for any other URL, and for one whose question cannot
  // be read, with the reason logged. "zub://query/<path>?question=..." with a non-empty path and
  // question asks it as a by-the-way question, on a later main-loop turn.
  bool openURL(const std::string& url);

  // Store.
  void setupCoreData();
  void migrateCoreData();
  void postFinishLaunchWithWelcome(bool welcome);
  void storeWelcomeMessage();
  // Empties the store and the main context, leaving the welcome answer.
  void resetStore();
  void saveContext();
  std::shared_ptr<platform::ManagedObjectContext> managedObjectContext();
  std::shared_ptr<const platform::ManagedObjectModel> managedObjectModel();
  const std::shared_ptr<platform::PersistentStore>& persistentStoreCoordinator() const {
    return coordinator_;
  }
  // The saving thread: merges another context's save of this store into the main context on
  // the main loop, waits for it, then posts ZubStoreUpdatedNotification. Once leaving has begun
  // it neither waits nor posts.
  void mergeBackgroundChangesFromNotification(const platform::Notification& notification);
  // The saving thread: another context's save of this store failed. Its changes are held in the
  // main context (on the main loop, waited for) so that they still show, and
  // ZubStoreUpdatedNotification tells the screens. While answers are held unsaved the main screen
  // says so lastingly (its unsaved-answers notice, naming why), until a save works; the first
  // failure of each spell also tells the user with a transient message ("STORE_SAVE_FAILED") and
  // is logged, once.
  void holdUnsavedChangesFromNotification(const platform::Notification& notification);
  // Whether answers are held unsaved now (a save failed and none has worked since). Main loop.
  bool answersUnsaved() const { return answersUnsaved_; }
  // The notice's text for a store in `condition` ("STORE_UNSAVED_FULL", ...).
  static std::string unsavedAnswersText(platform::StoreCondition condition);
  // After leaving: why some changes could not be written to the store (they are lost), or
  // nothing when everything was written.
  std::optional<platform::Error> unsavedChangesError() const;
  const std::filesystem::path& storePath() const { return storePath_; }
  // One line for the user on a store that cannot be opened: what is wrong, that the store was
  // left as it is (unless it is damaged), and what to do.
  static std::string storeProblemText(const platform::Error& error,
                                      const std::filesystem::path& path);
  // Moves an unusable store file, with the companions it still has (-wal, -shm, -journal), aside
  // under one dated name ("<name>.damaged-<date>", companions beside it with their suffixes), so
  // that a fresh store can take its place and nothing is lost.
  static std::optional<platform::Error> moveStoreAside(const std::filesystem::path& path);

  // Configuration and reachability.
  void spinupClient();
  void refreshConfiguration();
  void checkReachability();
  // ZubVordaClientDelegate: the configuration reply.
  void zubVordaClient(ZubVordaClient& client, const nlohmann::json& reply) override;
  // ZubVordaClientDelegate: the configuration could not be fetched. The first time, the user
  // is told why questions will get no answer (see Options::serviceUnreachable).
  void zubVordaClient(ZubVordaClient& client, const platform::Error& error) override;

  // Properties.
  const std::shared_ptr<ZubMainScreen>& mainViewController() const { return mainViewController_; }
  const std::shared_ptr<ZubLocationManager>& locationManager() const { return locationManager_; }
  // The street map's tiles (see Options); nullptr when ZUB_MAP_TILES cannot be used.
  const std::shared_ptr<ui::MapTileLoader>& mapTileLoader();
  const std::shared_ptr<ZubPersistantStoreManager>& persistantStoreManager() const {
    return persistantStoreManager_;
  }
  int currentNetworkStatus() const { return currentNetworkStatus_.load(); }
  std::optional<platform::Url> signedASRURL() const;
  const std::shared_ptr<ZubClient>& zubClient() const { return zubClient_; }
  const std::shared_ptr<ZORMetricEvent>& launchEvent() const { return launchEvent_; }
  std::shared_ptr<ZORMetricEvent> configEvent() const;
  const std::shared_ptr<ZubVordaClient>& vordaClient() const { return vordaClient_; }
  const std::shared_ptr<platform::Timer>& configTimer() const { return configTimer_; }

 private:
  // Main loop: a save of answers failed (`error`, or none known) / one worked.
  void noteAnswersUnsaved(const platform::Error* error);
  void noteAnswersSaved();
  void fail(const platform::Error& error);
  platform::PersistentStoreOptions storeOptions(bool migrate) const;
  void startTimingScreens(bool start);
  std::string reachabilityHost() const;

  Options options_;
  // Whether the map tile loader was looked for (made, or found not makeable).
  bool mapTilesLookedFor_ = false;
  std::filesystem::path storePath_;

  std::shared_ptr<ZubMainScreen> mainViewController_;
  std::shared_ptr<ZubLocationManager> locationManager_;
  std::shared_ptr<ZubPersistantStoreManager> persistantStoreManager_;
  std::atomic<int> currentNetworkStatus_{0};
  mutable std::mutex asrMutex_;  // guards signedASRURL_ and configEvent_
  std::optional<platform::Url> signedASRURL_;
  std::shared_ptr<ZORMetricEvent> configEvent_;
  std::shared_ptr<platform::ManagedObjectContext> managedObjectContext_;
  // The main context's address, for the saving thread, which may not read the pointer above.
  std::atomic<const void*> mainContextIdentity_{nullptr};
  std::shared_ptr<const platform::ManagedObjectModel> managedObjectModel_;
  std::shared_ptr<platform::PersistentStore> coordinator_;
  std::shared_ptr<ZubClient> zubClient_;
  std::shared_ptr<ZORMetricEvent> launchEvent_;
  std::shared_ptr<ZubVordaClient> vordaClient_;
  std::shared_ptr<platform::Timer> configTimer_;

  std::once_flag reachabilityOnce_;
  std::function<int()> reachability_;  // made once, on the global queue
  std::mutex pollMutex_;               // guards pollHandle_ and polling_
  platform::TaskHandle pollHandle_;
  bool polling_ = true;

  platform::ObserverToken mergeToken_ = 0;
  platform::ObserverToken failedSaveToken_ = 0;
  bool answersUnsaved_ = false;  // main loop
  bool serviceProblemTold_ = false;  // main loop
  std::optional<platform::Error> unsavedChangesError_;
  // The saving thread's way to the main loop; closed when leaving.
  std::shared_ptr<platform::SyncGate> mergeGate_;
  bool active_ = false;
  bool launchFinished_ = false;
  std::vector<std::function<void()>> launchFinishedHandlers_;
  std::set<std::shared_ptr<void>> refreshers_;
};
