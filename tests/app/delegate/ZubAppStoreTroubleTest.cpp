// The answer store in trouble: a store that cannot be opened for a reason of the moment is left
// as it is and found whole at the next launch; only a damaged one is moved aside; answers whose
// saves fail still show, the user is told once, and they are written once the store takes them.
#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/delegate/AppDelegateTestSupport.h"
#include "app/models/ZubByTheWay.h"
#include "app/service/ZubClient.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/StringTable.h"
#include "platform/store/SqliteConnection.h"
#include "platform/store/StoreError.h"
#include "support/FaultySqliteFiles.h"
#include "support/TestHttpServer.h"

namespace {

using nlohmann::json;
using testsupport::FaultySqliteFiles;

// Reads a file whole so that its bytes before and after a launch can be compared. A read that
// fails gives the text "(unreadable)", so a store that has gone missing differs from one that was
// read.
std::string contents(const std::filesystem::path& path) {
  auto text = platform::AtomicFile::read(path);
  return text ? *text : std::string("(unreadable)");
}

// Looks at the names directly in `directory`, not in folders below it. A match on any part of the
// name also catches the "-wal" and "-shm" companions of a store that was moved aside.
bool anythingMovedAside(const std::filesystem::path& directory) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().filename().string().find("damaged") != std::string::npos) return true;
  }
  return false;
}

// The tests launch an application with launchAt() over a store file and bring trouble through
// files_, a second connection holding a lock, or bytes overwritten in the file. What the user
// would see is read from the running application; what was really kept is read from the file or
// from a store opened anew.
class AppStoreTroubleTest : public apptest::AppDelegateFixture {
 protected:
  // The application goes before the server does, so nothing is still asking questions of a server
  // that has stopped.
  void TearDown() override {
    AppDelegateFixture::TearDown();
    server_.stop();
  }

  // A store at `path` holding the answers "earlier-0" ... with long texts; closed.
  static void makeStore(const std::filesystem::path& path, int answers = 1) {
    // The parent folder has to exist before the store can be created in it; a folder already there
    // is no error.
    std::filesystem::create_directories(path.parent_path());
    auto store = platform::PersistentStore::open(path, ZubModel::shared());
    ASSERT_TRUE(store) << store.error().toString();
    auto context = platform::ManagedObjectContext::create(*store);
    // The sort dates rise with i, so shown() gives "earlier-0", "earlier-1" and so on in that
    // order. The received time matters as well, because shown() passes over answers without one.
    for (int i = 0; i < answers; ++i) {
      auto answer = ZubAnswer::insertInManagedObjectContext(context);
      answer->setRequestID("earlier-" + std::to_string(i));
      answer->setReceived(1.0 + i);
      answer->setSortDate(1.0 + i);
      // The letter repeats after 26 answers: answer 27 is 400 times 'b', as is answer 1. The
      // length is what counts, since it makes the file grow by several hundred bytes an answer.
      answer->setDisplayAnswer(std::string(400, static_cast<char>('a' + i % 26)));
    }
    // save() gives an error when it fails and nothing when it works, so success reads as false
    // here. The execute() and destroy() checks further down read the same way.
    ASSERT_FALSE(context->save());
  }

  // A new application over the store at `path`; launched.
  bool launchAt(const std::filesystem::path& path) {
    // An application left by an earlier launch is ended and released before the next is created,
    // so two never hold the same store at once.
    if (app_) {
      app_->applicationWillTerminate();
      app_.reset();
    }
    // The return value depends on fatal_ being empty, so the text of an earlier failed launch must
    // not linger.
    fatal_.clear();
    ZubAppDelegate::Options options;
    screens_ = std::make_shared<apptest::RecordingScreens>();
    options.screens = screens_;
    options.storePath = path;
    options.serviceHost = "127.0.0.1";
    // Reachability is a fixed answer, so a launch does not depend on the network of the machine
    // running the tests.
    options.reachability = [](const std::string&) { return 1; };
    // The description is kept for the tests to search. The callback holds a pointer to the
    // fixture, which owns the application and so outlives it.
    options.fatalError = [this](const platform::Error& error) { fatal_ = error.description; };
    options.locationManager = std::make_shared<ZubLocationManager>(std::nullopt);
    // A very short wait on a locked store lets the lock cases reach their failure quickly.
    options.storeBusyTimeout = 0.02;
    app_ = ZubAppDelegate::create(std::move(options));
    return launch() && fatal_.empty();
  }

  // The request ids of the answers the main context shows.
  std::vector<std::string> shown() {
    std::vector<std::string> ids;
    // After a failed launch there may be no context. That, like a fetch that fails, gives an empty
    // list, so the comparison in the test fails instead of the process crashing.
    auto context = app_->managedObjectContext();
    if (!context) return ids;
    platform::FetchRequest request(ZubAnswer::entityName());
    request.sortDescriptors = {{"sortDate", true}};
    auto fetched = context->executeFetchRequest(request);
    if (!fetched) return ids;
    for (const auto& object : *fetched) {
      auto answer = std::dynamic_pointer_cast<ZubAnswer>(object);
      // Questions still waiting for a reply have no received time and are left out. An answer
      // without a request id is listed as an empty string, so it still counts in the size.
      if (answer && answer->received()) ids.push_back(answer->requestID().value_or(""));
    }
    return ids;
  }

  // The texts of the by-the-way lines in `context`.
  static std::vector<std::string> lines(
      const std::shared_ptr<platform::ManagedObjectContext>& context) {
    std::vector<std::string> texts;
    // The fetch asks for no order, which is enough because the tests expect a single line. The
    // context is a parameter so that the same check serves the running application and a store
    // reopened from disk.
    auto fetched = context->executeFetchRequest(platform::FetchRequest(ZubByTheWay::entityName()));
    if (!fetched) return texts;
    for (const auto& object : *fetched) {
      auto line = std::dynamic_pointer_cast<ZubByTheWay>(object);
      if (line) texts.push_back(line->text().value_or(""));
    }
    return texts;
  }

  // Answers every question at once.
  void serveAnswers() {
    server_.setHandler([](const testsupport::RecordedRequest& request) {
      // With exceptions turned off, a body that is not JSON parses to a value that is no object,
      // and the request id below becomes an empty string instead of an exception in the handler.
      json body = json::parse(request.body, nullptr, false);
      testsupport::ScriptedReply reply;
      reply.contentType = "application/json";
      // An answer carries the id of its own question back, which is how askAndWait() can find it.
      // Calls to other targets get an empty object.
      if (request.header("X-Tnx-Target").value_or("") == "ZubVordaService.AnswerQuery") {
        reply.body = json{{"requestId", body.is_object() ? body.value("requestId", "") : ""},
                          {"answer", {{"template", "answer"}, {"fullAnswerText", "Yes."}}}}
                         .dump();
      } else {
        reply.body = "{}";
      }
      return reply;
    });
    server_.setRequestsPerConnection(1);
    ASSERT_TRUE(server_.start());
    // The tests call serveAnswers() before launchAt(), so the application finds this address in
    // place from its start.
    ZubVordaClient::setServiceURLOverride(server_.url("/app-service/"));
  }

  // Asks a question and runs until the main context shows its answer.
  std::string askAndWait(const std::string& text) {
    // The id is known as soon as the question is sent; the answer comes while the run loop turns.
    // shown() looks at the main context and not at the file, so this wait succeeds even while
    // saves fail. Running out of time is recorded as a failure, but the id is still returned and
    // the test goes on.
    std::string id = app_->zubClient()->sendZubQuery(text, {}, ZubQueryTypeText);
    bool shownNow = platform::RunLoop::main().runUntil(
        [&] {
          auto ids = shown();
          return std::find(ids.begin(), ids.end(), id) != ids.end();
        },
        20);
    EXPECT_TRUE(shownNow) << text;
    return id;
  }

  testsupport::TestHttpServer server_;
  std::shared_ptr<apptest::RecordingScreens> screens_;
  // SQLite's files, failing on demand; it outlives every store the tests open (TearDown lets go
  // of the application first).
  FaultySqliteFiles files_;
};

// One kind of trouble and how to end it. The two functions must undo each other exactly: a fault
// or lock left behind would break destroy() or makeStore() in the next case.
struct Cause {
  const char* name;
  std::string told;  // in the line the user reads
  std::function<void()> arrange;
  std::function<void()> remove;
};

TEST_F(AppStoreTroubleTest, AStoreThatCannotBeOpenedJustNowIsLeftAsItIsForTheNextLaunch) {
  const std::filesystem::path path = dir_ / "Zub.cd.sqlite";
  // Declared outside the table because two functions share it: `arrange` puts the locking
  // connection here and `remove` releases it, which closes the connection and gives up the lock.
  std::shared_ptr<platform::SqliteConnection> holder;
  const Cause causes[] = {
      {"a lock held by another program", "in use by another program",
       [&] {
         auto connection = platform::SqliteConnection::open(path.string());
         ASSERT_TRUE(connection);
         holder = *connection;
         // The locking mode is set before the transaction begins, because BEGIN EXCLUSIVE alone
         // still lets others read a database in WAL mode. Here the launch must be unable even to
         // read.
         ASSERT_FALSE(holder->execute("PRAGMA locking_mode=EXCLUSIVE"));
         ASSERT_FALSE(holder->execute("BEGIN EXCLUSIVE"));
       },
       [&] { holder.reset(); }},
      {"a full disk", "is full", [&] { files_.setFault(FaultySqliteFiles::Fault::DiskFull); },
       [&] { files_.setFault(FaultySqliteFiles::Fault::None); }},
      {"a read-only disk", "cannot be written",
       [&] { files_.setFault(FaultySqliteFiles::Fault::ReadOnly); },
       [&] { files_.setFault(FaultySqliteFiles::Fault::None); }},
      {"an input/output error", "could not be read",
       [&] { files_.setFault(FaultySqliteFiles::Fault::ReadError); },
       [&] { files_.setFault(FaultySqliteFiles::Fault::None); }},
  };
  for (const Cause& cause : causes) {
    SCOPED_TRACE(cause.name);
    // Every case starts from a new store. In the first round there is no file yet, and destroy()
    // must report no error for that either.
    ASSERT_FALSE(platform::PersistentStore::destroy(path));
    makeStore(path);
    // Taken once makeStore() has closed the store and before the trouble starts, so it is the
    // complete file that a failed launch must not alter.
    const std::string before = contents(path);
    cause.arrange();
    EXPECT_FALSE(launchAt(path));
    EXPECT_NE(fatal_.find(cause.told), std::string::npos) << fatal_;
    EXPECT_NE(fatal_.find("left as it is"), std::string::npos) << fatal_;
    EXPECT_FALSE(app_->isLaunchFinished());
    // The application is ended and released while the trouble still lasts. If the cause were
    // removed first, it might still open the store, and the comparison below would no longer be
    // about the failed launch alone.
    app_->applicationWillTerminate();
    app_.reset();
    cause.remove();
    EXPECT_FALSE(anythingMovedAside(dir_.path()));
    EXPECT_EQ(contents(path), before);

    // Equal bytes show that the file was not touched; this second launch shows that it still opens
    // and that its answer is still there.
    ASSERT_TRUE(launchAt(path)) << fatal_;
    EXPECT_EQ(shown(), std::vector<std::string>{"earlier-0"});
    app_->applicationWillTerminate();
    app_.reset();
  }
}

// The same on a real disk that is full or read-only, where the test may mount one.
TEST_F(AppStoreTroubleTest, OnARealFullOrReadOnlyDiskTheStoreIsLeftAsItIs) {
  const std::filesystem::path mountPoint = dir_ / "disk";
  std::filesystem::create_directories(mountPoint);
  // Mounting needs rights that an ordinary user often lacks, so a refusal skips the test instead
  // of failing it.
  if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=512k") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  }
  // The destructor also runs when an ASSERT leaves the test early. At that point the application
  // may still have files open on the disk, and MNT_DETACH takes the mount away even then.
  struct Unmount {
    std::filesystem::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  const std::filesystem::path path = mountPoint / "Zub.cd.sqlite";
  const std::filesystem::path filler = mountPoint / "filler";
  // A remount changes the flags of the mounted disk and keeps its files: MS_RDONLY makes it
  // read-only, 0 makes it writable again.
  auto remount = [&](unsigned long flags) {
    ASSERT_EQ(::mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_REMOUNT | flags, "size=512k"), 0)
        << std::strerror(errno);
  };
  const Cause causes[] = {
      {"a full disk", "is full",
       [&] {
         // Writes until the disk refuses. The flush after each block brings the refusal to light
         // at once instead of leaving it in the stream's buffer. A disk of 512k holds at most 128
         // blocks of 4096 bytes, less what the store takes, so the loop is short.
         std::ofstream fill(filler, std::ios::binary);
         std::string block(4096, '\0');
         while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) fill.flush();
       },
       [&] { std::filesystem::remove(filler); }},
      {"a read-only disk", "cannot be written", [&] { remount(MS_RDONLY); }, [&] { remount(0); }},
  };
  for (const Cause& cause : causes) {
    SCOPED_TRACE(cause.name);
    ASSERT_FALSE(platform::PersistentStore::destroy(path));
    // Twenty answers hold 8000 bytes of text, more than one page of 4096 bytes, so the relaunch
    // has to read several pages back to show all of them.
    makeStore(path, 20);
    const std::string before = contents(path);
    // The store must be closed by now: Linux refuses to make a disk read-only while a file on it
    // is open for writing.
    cause.arrange();
    EXPECT_FALSE(launchAt(path));
    EXPECT_NE(fatal_.find(cause.told), std::string::npos) << fatal_;
    app_->applicationWillTerminate();
    app_.reset();
    cause.remove();
    // A damaged store is put beside the original, so the folder to search is the mounted disk and
    // not dir_ itself.
    EXPECT_FALSE(anythingMovedAside(mountPoint));
    EXPECT_EQ(contents(path), before);
    ASSERT_TRUE(launchAt(path)) << fatal_;
    EXPECT_EQ(shown().size(), 20u);
    app_->applicationWillTerminate();
    app_.reset();
  }
}

TEST_F(AppStoreTroubleTest, AStoreDamagedPastItsHeaderIsMovedAsideAndAFreshOneStarted) {
  const std::filesystem::path path = dir_ / "Zub.cd.sqlite";
  // A hundred answers hold 40000 bytes of text, so the file reaches well past the 20480 bytes that
  // the damage below extends to. The write therefore hits stored data and does not just lengthen
  // the file.
  makeStore(path, 100);
  {
    // Opening for reading and writing keeps the rest of the file, where writing alone would empty
    // it. The braces close the stream, so the damage is on disk before it is read back.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file);
    // Skips 16384 bytes and spoils bytes 16384 to 20479. The header at the start stays valid, so a
    // look at the header alone would not notice the damage.
    file.seekp(4 * 4096);
    file.write(std::string(4096, '\xEE').data(), 4096);
  }
  const std::string damaged = contents(path);
  ASSERT_TRUE(launchAt(path)) << fatal_;
  EXPECT_TRUE(shown().empty());
  std::filesystem::path kept;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    std::string name = entry.path().filename().string();
    // Companion files may be moved aside too; they are passed over so that `kept` is the database
    // itself.
    if (name.find(".damaged-") != std::string::npos && name.find("-wal") == std::string::npos &&
        name.find("-shm") == std::string::npos) {
      kept = entry.path();
    }
  }
  ASSERT_FALSE(kept.empty());
  // The copy moved aside must be byte for byte the damaged file, not a repaired or shortened one,
  // so that whatever can be rescued is still in it.
  EXPECT_EQ(contents(kept), damaged);
}

// The store stops taking saves while Zub runs: the answers still show, the user is told once,
// and everything is written once the store takes saves again.
TEST_F(AppStoreTroubleTest, AnswersWhoseSavesFailStillShowAndAreWrittenLater) {
  serveAnswers();
  const std::filesystem::path path = dir_ / "Zub.cd.sqlite";
  std::shared_ptr<platform::SqliteConnection> holder;
  // The `told` column is empty because the user reads the same text whatever the cause; it comes
  // from the string table below.
  const Cause causes[] = {
      {"a disk that fills", "", [&] { files_.setFault(FaultySqliteFiles::Fault::DiskFull); },
       [&] { files_.setFault(FaultySqliteFiles::Fault::None); }},
      {"a disk that turns read-only", "",
       [&] { files_.setFault(FaultySqliteFiles::Fault::ReadOnly); },
       [&] { files_.setFault(FaultySqliteFiles::Fault::None); }},
      {"a lock held by another program", "",
       [&] {
         auto connection = platform::SqliteConnection::open(path.string());
         ASSERT_TRUE(connection);
         holder = *connection;
         // BEGIN IMMEDIATE takes the write lock and still lets others read, so the application can
         // go on fetching while its saves fail.
         ASSERT_FALSE(holder->execute("BEGIN IMMEDIATE"));
       },
       [&] { holder.reset(); }},
  };
  const std::string told = platform::StringTable::localizedString("STORE_SAVE_FAILED");
  for (const Cause& cause : causes) {
    SCOPED_TRACE(cause.name);
    ASSERT_FALSE(platform::PersistentStore::destroy(path));
    // The launch comes before the trouble, so the store opens normally and only later saves are
    // hit.
    ASSERT_TRUE(launchAt(path)) << fatal_;
    cause.arrange();
    std::string first = askAndWait("first question");
    std::string second = askAndWait("second question");
    EXPECT_EQ(shown(), (std::vector<std::string>{"welcomerequest", first, second}));
    // The line may come some turns of the loop after the answers. The result is not checked here
    // because the comparison below fails anyway if no line came. Two answers went unsaved by then,
    // and one line is expected.
    platform::RunLoop::main().runUntil([&] { return !lines(app_->managedObjectContext()).empty(); },
                                       10);
    EXPECT_EQ(lines(app_->managedObjectContext()), std::vector<std::string>{told});

    cause.remove();
    // The third question is asked once the store takes saves again. The first two must be written
    // too, with its save or at the latest when the application ends.
    std::string third = askAndWait("third question");
    app_->applicationWillTerminate();
    // Asked after the application has ended but before it is released: no error means that nothing
    // was left unwritten.
    EXPECT_FALSE(app_->unsavedChangesError());
    app_.reset();
    // Reads through a store opened anew, with the application gone, so only what reached the file
    // can be found.
    auto store = platform::PersistentStore::open(path, ZubModel::shared());
    ASSERT_TRUE(store) << store.error().toString();
    auto reader = platform::ManagedObjectContext::create(*store);
    std::vector<std::string> stored;
    auto fetched = reader->executeFetchRequest(platform::FetchRequest(ZubAnswer::entityName()));
    ASSERT_TRUE(fetched);
    for (const auto& object : *fetched) {
      auto answer = std::dynamic_pointer_cast<ZubAnswer>(object);
      if (answer->received()) stored.push_back(answer->requestID().value_or(""));
    }
    // The fetch has no order and the ids of the questions follow none that the test knows, so both
    // lists are sorted before they are compared.
    std::sort(stored.begin(), stored.end());
    std::vector<std::string> expected = {"welcomerequest", first, second, third};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(stored, expected);
    // The message to the user is kept in the store as well, and must be there once, not once for
    // each failed save.
    EXPECT_EQ(lines(reader), std::vector<std::string>{told});
  }
}

// The disk stays full while questions go on: the main screen says lastingly that answers are not
// saved, and why, until a save works (the transient message alone went with the next question),
// and the log says so once however many saves fail, not once a save.
TEST_F(AppStoreTroubleTest, WhileAnswersAreHeldUnsavedTheMainScreenSaysSoUntilASaveWorks) {
  serveAnswers();
  const std::filesystem::path path = dir_ / "Zub.cd.sqlite";
  ASSERT_TRUE(launchAt(path)) << fatal_;
  // The sink may be called from another thread than the test's, so the list is locked wherever it
  // is used.
  std::mutex mutex;
  std::vector<std::string> logged;
  // Set after the launch, so that warnings from starting up are not counted. Each line is copied
  // into a string, as the view need not stay valid after the call.
  platform::Log::setSink([&](platform::LogLevel level, std::string_view line) {
    std::lock_guard lock(mutex);
    if (level >= platform::LogLevel::Warning) logged.emplace_back(line);
  });
  const std::string full = platform::StringTable::localizedString("STORE_UNSAVED_FULL");

  files_.setFault(FaultySqliteFiles::Fault::DiskFull);
  for (int i = 0; i < 6; ++i) {
    askAndWait("question " + std::to_string(i));
    // Checked after every question, because a notice that vanished with the next question would
    // pass a single check at the end.
    EXPECT_EQ(screens_->main->notice, full) << "after question " << i;
    EXPECT_TRUE(app_->answersUnsaved());
  }
  {
    std::lock_guard lock(mutex);
    // Six answers could not be saved, and yet one line of level Warning or above was logged.
    EXPECT_EQ(logged.size(), 1u) << ::testing::PrintToString(logged);
  }

  files_.setFault(FaultySqliteFiles::Fault::None);
  askAndWait("a question once there is room");
  // An answer can show before the save that clears the state has run, so the loop is given time to
  // get there.
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return !app_->answersUnsaved(); }, 20));
  EXPECT_EQ(screens_->main->notice, std::nullopt);

  // A disk that fills again is said again, on screen and in the log.
  files_.setFault(FaultySqliteFiles::Fault::DiskFull);
  askAndWait("a question when the disk is full again");
  EXPECT_EQ(screens_->main->notice, full);
  files_.setFault(FaultySqliteFiles::Fault::None);
  // The sink refers to local variables and must be gone before they are. The checks since it was
  // set are EXPECTs, which do not leave the test early, so this line is reached.
  platform::Log::setSink(nullptr);
  std::lock_guard lock(mutex);
  // One line for each of the two spells of a full disk; the recovery between them adds none at
  // this level.
  EXPECT_EQ(logged.size(), 2u) << ::testing::PrintToString(logged);
}

// Answers that could still not be written when Zub leaves are reported, not counted as saved.
TEST_F(AppStoreTroubleTest, AnswersThatCouldNotBeWrittenByLeavingAreReported) {
  serveAnswers();
  const std::filesystem::path path = dir_ / "Zub.cd.sqlite";
  ASSERT_TRUE(launchAt(path)) << fatal_;
  files_.setFault(FaultySqliteFiles::Fault::DiskFull);
  askAndWait("a question");
  app_->applicationWillTerminate();
  // Read before the application is released, since the error is asked of it. The condition must
  // name the full disk, not just some failure.
  auto unsaved = app_->unsavedChangesError();
  ASSERT_TRUE(unsaved);
  EXPECT_EQ(platform::storeConditionOf(*unsaved), platform::StoreCondition::Full);
  app_.reset();
  // Cleared last, so that no late save can succeed while the application is still there.
  files_.setFault(FaultySqliteFiles::Fault::None);
}

}  // namespace
