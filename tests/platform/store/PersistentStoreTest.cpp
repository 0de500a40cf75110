/*
 * Checks how a store file is opened, refused, migrated, emptied and removed, and which model
 * descriptions are accepted at all. Tests take the shared JSON description, change one part of it,
 * build a model and open the same path with the result, so that the file written earlier meets a
 * different model. Stores are kept in narrow scopes where the next step needs the file closed. The
 * last part runs this same test program as a second process, which saves in a loop until it is
 * killed, and then compares the file with what that process reported over a pipe.
 */
#include "platform/store/PersistentStore.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreTestModel.h"
#include "support/TempDir.h"

namespace platform {
namespace {

// A description that is refused gives a non-fatal failure and a null model, so a caller that goes
// on to use the model has to check it or be sure that the description is valid.
std::shared_ptr<const ManagedObjectModel> modelFrom(const nlohmann::json& description) {
  auto result = ManagedObjectModel::fromJSON(description);
  EXPECT_TRUE(result) << result.error().toString();
  return result ? std::shared_ptr<const ManagedObjectModel>(*result) : nullptr;
}

// Returns a reference into the description, so assigning through it edits the JSON in place. An
// unknown name is reported as a failure, and the whole description is returned because a reference
// has to refer to something.
nlohmann::json& entity(nlohmann::json& description, const std::string& name) {
  for (auto& e : description["entities"]) {
    if (e["name"] == name) return e;
  }
  ADD_FAILURE() << "no entity " << name;
  return description;
}

// Each case spoils one thing in a valid description, so the refusal can be traced to that change.
// The last check accepts the untouched description, without which the refusals would prove little.
TEST(ManagedObjectModelTest, MalformedModelsAreRefused) {
  struct Case {
    const char* what;
    std::function<void(nlohmann::json&)> change;
  };
  std::vector<Case> cases = {
      {"bad entity name", [](auto& d) { entity(d, "Extra")["name"] = "Ex tra\"; --"; }},
      {"bad attribute name",
       [](auto& d) { entity(d, "Extra")["attributes"][0]["name"] = "te_xt"; }},
      {"unknown type", [](auto& d) { entity(d, "Extra")["attributes"][0]["type"] = "blob"; }},
      {"bad default", [](auto& d) { entity(d, "Answer")["attributes"][4]["default"] = 70000; }},
      {"unknown destination",
       [](auto& d) { entity(d, "Extra")["relationships"][0]["destination"] = "Nope"; }},
      {"missing inverse",
       [](auto& d) { entity(d, "Extra")["relationships"][0]["inverse"] = "nothing"; }},
      {"inverses that do not pair",
       [](auto& d) { entity(d, "Extra")["relationships"][0]["inverse"] = "notes"; }},
      {"many-to-many", [](auto& d) { entity(d, "Extra")["relationships"][0]["toMany"] = true; }},
      {"unknown parent", [](auto& d) { entity(d, "ListItem")["parent"] = "Nope"; }},
      {"parent cycle", [](auto& d) { entity(d, "Item")["parent"] = "ListItem"; }},
      {"property twice",
       [](auto& d) {
         // ListItem gets a single attribute called name, so the clash is with the one it inherits
         // from Item and not within its own list.
         entity(d, "ListItem")["attributes"] = {{{"name", "name"}, {"type", "string"}}};
       }},
      {"entity twice", [](auto& d) { d["entities"].push_back(entity(d, "Extra")); }},
      {"no entities", [](auto& d) { d["entities"] = nlohmann::json::array(); }},
  };
  for (const Case& c : cases) {
    // A new copy for each case, so that changes do not add up.
    nlohmann::json description = storetest::modelDescription();
    c.change(description);
    auto result = ManagedObjectModel::fromJSON(description);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().code, static_cast<long>(StoreErrorCode::InvalidModel)) << c.what;
  }
  // Text that does not parse as JSON also comes back as an error result.
  EXPECT_FALSE(ManagedObjectModel::fromJSONText("{not json"));
  EXPECT_TRUE(ManagedObjectModel::fromJSON(storetest::modelDescription()));
}

// Changing an index flag and a delete rule leaves the hash as it was, while one more attribute
// changes it. The same description is edited step by step, so the last comparison differs from the
// first version by all three edits.
TEST(ManagedObjectModelTest, TheVersionFollowsTheStructureOnly) {
  nlohmann::json description = storetest::modelDescription();
  int32_t version = modelFrom(description)->versionHash();
  EXPECT_GT(version, 0);
  entity(description, "Answer")["attributes"][0]["indexed"] = false;
  entity(description, "Answer")["relationships"][0]["deleteRule"] = "nullify";
  EXPECT_EQ(modelFrom(description)->versionHash(), version);
  entity(description, "Extra")["attributes"].push_back({{"name", "more"}, {"type", "string"}});
  EXPECT_NE(modelFrom(description)->versionHash(), version);
}

// The fixture owns only the directory. Opening is what these tests examine, so they open the store
// themselves, with the model and options they need.
class PersistentStoreTest : public testing::Test {
 protected:
  std::filesystem::path path() const { return dir_ / "store.sqlite"; }

  // Writes one answer with a list item through a store opened with `model`.
  void writeAnswer(const std::shared_ptr<const ManagedObjectModel>& model) {
    // The store and the context are locals and are released on return, so the next open starts
    // from a closed file that holds one answer and one linked item.
    auto store = PersistentStore::open(path(), model);
    ASSERT_TRUE(store) << store.error().toString();
    auto context = ManagedObjectContext::create(*store);
    auto answer = context->insertNewObject("Answer");
    answer->setValueForKey("requestID", std::string("kept"));
    auto item = context->insertNewObject("ListItem");
    item->setValueForKey("name", std::string("item"));
    item->setObjectForKey("answer", answer);
    ASSERT_FALSE(context->save());
  }

  testsupport::TempDir dir_;
};

// The same file is opened four times: refused with the newer model, migrated when the option
// allows it, opened plainly with the newer model, and refused with the old one.
TEST_F(PersistentStoreTest, AStoreOfAnotherVersionIsRefusedUnlessTheChangeCanBeMigrated) {
  writeAnswer(storetest::model());

  // Everything here only adds: an indexed attribute, an attribute on a parent entity, a new
  // entity, a new subentity and a new relationship. Existing columns and links keep their meaning.
  nlohmann::json additive = storetest::modelDescription();
  entity(additive, "Answer")["attributes"].push_back(
      {{"name", "added"}, {"type", "string"}, {"indexed", true}});
  entity(additive, "Item")["attributes"].push_back({{"name", "rank"}, {"type", "integer16"}});
  additive["entities"].push_back(
      {{"name", "Tag"},
       {"attributes", {{{"name", "label"}, {"type", "string"}}}},
       {"relationships", {{{"name", "answer"}, {"destination", "Answer"}, {"inverse", "tags"}}}}});
  additive["entities"].push_back({{"name", "SideItem"}, {"parent", "Item"}});
  // The other half of Tag's answer relationship. The two name each other as inverses, and a model
  // with only one of them would be refused as invalid.
  entity(additive, "Answer")["relationships"].push_back({{"name", "tags"},
                                                         {"destination", "Tag"},
                                                         {"inverse", "answer"},
                                                         {"toMany", true},
                                                         {"ordered", true}});
  auto newer = modelFrom(additive);

  // A failed open without the option must leave the file usable, because the next step migrates
  // that same file.
  auto plain = PersistentStore::open(path(), newer);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().code, static_cast<long>(StoreErrorCode::Incompatible));

  {
    auto migrated = PersistentStore::open(path(), newer, {.automaticMigration = true});
    ASSERT_TRUE(migrated) << migrated.error().toString();
    auto context = ManagedObjectContext::create(*migrated);
    auto answers = context->executeFetchRequest(FetchRequest("Answer"));
    ASSERT_TRUE(answers);
    ASSERT_EQ(answers->size(), 1u);
    auto answer = (*answers)[0];
    EXPECT_EQ(answer->valueForKey("requestID"), StoreValue(std::string("kept")));
    // The old row has no value for the new attribute, so it reads as null. The item link from
    // before the migration must still be there.
    EXPECT_EQ(answer->valueForKey("added"), StoreValue());
    EXPECT_EQ(answer->objectsForKey("listItems").size(), 1u);
    answer->setValueForKey("added", std::string("new"));
    auto tag = context->insertNewObject("Tag");
    tag->setObjectForKey("answer", answer);
    context->insertNewObject("SideItem");
    ASSERT_FALSE(context->save());
  }
  // Migrated once: it now opens plainly with the new model, and no longer with the old one.
  auto reopened = PersistentStore::open(path(), newer);
  ASSERT_TRUE(reopened) << reopened.error().toString();
  auto context = ManagedObjectContext::create(*reopened);
  EXPECT_EQ(*context->countForFetchRequest(FetchRequest("Tag")), 1u);
  // One ListItem from before the migration and one SideItem saved after it, both counted through
  // their parent.
  EXPECT_EQ(*context->countForFetchRequest(FetchRequest("Item")), 2u);
  EXPECT_FALSE(PersistentStore::open(path(), storetest::model()));
}

// The changed models are valid in themselves, which the check on model confirms, so the refusal
// comes from comparing them with the file. The cases run against one file, and a half-applied
// migration would show up in later cases or in the final open.
TEST_F(PersistentStoreTest, ChangesThatAreNotAdditiveAreNotMigrated) {
  struct Case {
    const char* what;
    std::function<void(nlohmann::json&)> change;
  };
  std::vector<Case> cases = {
      {"attribute removed", [](auto& d) { entity(d, "Extra")["attributes"].clear(); }},
      {"attribute type changed",
       [](auto& d) { entity(d, "Extra")["attributes"][0]["type"] = "date"; }},
      {"relationship made ordered",
       [](auto& d) { entity(d, "Answer")["relationships"][3]["ordered"] = true; }},
      {"entity moved under a parent", [](auto& d) { entity(d, "Extra")["parent"] = "Item"; }},
  };
  writeAnswer(storetest::model());
  for (const Case& c : cases) {
    nlohmann::json description = storetest::modelDescription();
    c.change(description);
    auto model = modelFrom(description);
    ASSERT_TRUE(model) << c.what;
    auto opened = PersistentStore::open(path(), model, {.automaticMigration = true});
    ASSERT_FALSE(opened) << c.what;
    EXPECT_EQ(opened.error().code, static_cast<long>(StoreErrorCode::MigrationFailed)) << c.what;
  }
  // The failed attempts left the store as it was.
  auto store = PersistentStore::open(path(), storetest::model());
  ASSERT_TRUE(store);
  EXPECT_EQ(*ManagedObjectContext::create(*store)->countForFetchRequest(FetchRequest("Item")), 1u);
}

// Three kinds of bad path: a file that is no database, a proper SQLite database without the
// store's own contents, and a directory that does not exist.
TEST_F(PersistentStoreTest, FilesThatAreNoStoreAreRefused) {
  {
    // The inner block closes the stream, so the bytes are on disk before the open. The migration
    // option must not turn such a file into a new store.
    std::ofstream garbage(path());
    garbage << std::string(8192, 'x');
  }
  EXPECT_FALSE(PersistentStore::open(path(), storetest::model(), {.automaticMigration = true}));
  ASSERT_FALSE(PersistentStore::destroy(path()));
  {
    // A raw connection makes a readable database with a foreign table, which gets its own error
    // code, NotAStore, because opening the file as SQLite succeeds.
    auto connection = SqliteConnection::open(path().string());
    ASSERT_TRUE(connection);
    ASSERT_FALSE((*connection)->execute("CREATE TABLE other (x)"));
  }
  auto opened = PersistentStore::open(path(), storetest::model());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, static_cast<long>(StoreErrorCode::NotAStore));
  EXPECT_FALSE(
      PersistentStore::open(dir_ / "missing" / "dir" / "store.sqlite", storetest::model()));
}

TEST_F(PersistentStoreTest, DestroyRemovesTheJournalFilesToo) {
  writeAnswer(storetest::model());
  // SQLite normally deletes the -wal and -shm files when the last connection closes, so a store
  // has to stay open for them to be seen.
  auto store = PersistentStore::open(path(), storetest::model());  // keeps -wal and -shm
  ASSERT_TRUE(store);
  auto context = ManagedObjectContext::create(*store);
  EXPECT_EQ(*context->countForFetchRequest(FetchRequest("Answer")), 1u);
  EXPECT_TRUE(std::filesystem::exists(path().string() + "-wal"));
  EXPECT_TRUE(std::filesystem::exists(path().string() + "-shm"));
  context.reset();
  // Assigning an error replaces the shared pointer held in the result. Together with the context's
  // reset, this drops the test's hold on the store before its files are deleted.
  store = Error();
  EXPECT_FALSE(PersistentStore::destroy(path()));
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    EXPECT_FALSE(std::filesystem::exists(path().string() + suffix)) << suffix;
  }
  EXPECT_FALSE(PersistentStore::destroy(path()));  // nothing there: not an error
}

// The context and the old object stay in use across recreate(). If keys started again from the
// beginning, an ID still held from before could name an unrelated new record.
TEST_F(PersistentStoreTest, RecreateEmptiesTheStoreAndNeverReusesIds) {
  auto store = PersistentStore::open(path(), storetest::model());
  ASSERT_TRUE(store);
  auto context = ManagedObjectContext::create(*store);
  auto old = context->insertNewObject("Answer");
  ASSERT_FALSE(context->save());
  ASSERT_FALSE((*store)->recreate());
  EXPECT_EQ(*context->countForFetchRequest(FetchRequest("Answer")), 0u);
  auto fresh = context->insertNewObject("Answer");
  // Compared before the save: the key is already assigned when the object is inserted.
  EXPECT_GT(fresh->objectID().primaryKey(), old->objectID().primaryKey());
  ASSERT_FALSE(context->save());
  EXPECT_EQ(*context->countForFetchRequest(FetchRequest("Answer")), 1u);
}

// Crash safety: a child process saves answers in a loop and reports each commit; it is killed
// with SIGKILL mid-stream and the store must then open with every reported answer intact.
constexpr const char* kCrashStoreVariable = "ZUB_STORE_CRASH_PATH";
// The environment carries the pipe's descriptor number as text, because the child is started
// afresh with exec and shares no variables with its parent.
constexpr const char* kCrashFdVariable = "ZUB_STORE_CRASH_FD";

// In a normal run the variables are unset and this test skips itself. With them set, the loop has
// no end of its own and stops only by a signal, a failed assertion or a failed write.
TEST(StoreCrashChild, SavesUntilKilled) {
  const char* path = std::getenv(kCrashStoreVariable);
  const char* fdText = std::getenv(kCrashFdVariable);
  if (path == nullptr || fdText == nullptr) GTEST_SKIP() << "runs only as the crash test's child";
  int fd = std::atoi(fdText);
  auto store = PersistentStore::open(path, storetest::model());
  ASSERT_TRUE(store);
  for (int i = 0;; ++i) {
    auto context = ManagedObjectContext::create(*store);
    auto answer = context->insertNewObject("Answer");
    answer->setValueForKey("requestID", "r" + std::to_string(i));
    // The text follows from i alone, so the parent can work it out again: i = 27 gives 27 % 26 =
    // 1, hence 200 times 'b'.
    answer->setValueForKey("text", std::string(200, 'a' + i % 26));
    for (int j = 0; j < 3; ++j) {
      auto item = context->insertNewObject("ListItem");
      item->setValueForKey("name", std::to_string(j));
      item->setObjectForKey("answer", answer);
    }
    ASSERT_FALSE(context->save());
    std::string line = std::to_string(i) + "\n";
    // Reported only after save() has returned without an error. With the two steps swapped, the
    // parent could wait for an answer that was never committed.
    if (write(fd, line.data(), line.size()) < 0) return;
  }
}

// Reported commits form the lower bound that the store must meet. A save that finished just before
// the kill but was not yet reported is allowed and is not checked.
TEST_F(PersistentStoreTest, CommittedAnswersSurviveAKilledWriter) {
  { ASSERT_TRUE(PersistentStore::open(path(), storetest::model())); }  // schema first
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    setenv(kCrashStoreVariable, path().c_str(), 1);
    setenv(kCrashFdVariable, std::to_string(fds[1]).c_str(), 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    // Starts the same program again with a filter for the child test only. The write end of the
    // pipe stays open across exec, so the number passed in the environment is still valid.
    execl(exe.c_str(), exe.c_str(), "--gtest_filter=StoreCrashChild.SavesUntilKilled",
          static_cast<char*>(nullptr));
    // Reached only if exec fails. _exit ends the copy at once, without running the parent's
    // remaining tests or exit handlers in it.
    _exit(127);
  }
  // The parent's copy of the write end has to be closed, or fgets would wait forever after the
  // child's death instead of seeing the end of the pipe.
  close(fds[1]);
  FILE* reports = fdopen(fds[0], "r");
  int last = -1;
  char line[64];
  while (last < 40 && std::fgets(line, sizeof line, reports) != nullptr) last = std::atoi(line);
  // SIGKILL cannot be caught, so the child gets no chance to close the store or finish a save.
  kill(child, SIGKILL);
  int status = 0;
  // Waiting first means that nothing more can be written, so the loop below reads the remaining
  // reports up to the end.
  waitpid(child, &status, 0);
  // Commits reported before the kill landed are all there; later ones may be too.
  while (std::fgets(line, sizeof line, reports) != nullptr) last = std::atoi(line);
  std::fclose(reports);
  ASSERT_GE(last, 40) << "the child stopped early";
  // True only when a signal ended the child, which shows that it was still saving and had not
  // returned by itself.
  EXPECT_TRUE(WIFSIGNALED(status));

  // This open finds files left by a dead process, so it relies on SQLite's recovery to bring back
  // the committed saves.
  auto store = PersistentStore::open(path(), storetest::model());
  ASSERT_TRUE(store) << store.error().toString();
  auto context = ManagedObjectContext::create(*store);
  for (int i = 0; i <= last; ++i) {
    FetchRequest request("Answer");
    request.predicate = Predicate::equalTo("requestID", "r" + std::to_string(i));
    auto found = context->executeFetchRequest(request);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u) << i;
    EXPECT_EQ((*found)[0]->valueForKey("text"), StoreValue(std::string(200, 'a' + i % 26)));
    // An answer and its three items were written in one save, so finding fewer items would mean
    // that a commit had been torn apart.
    EXPECT_EQ((*found)[0]->objectsForKey("listItems").size(), 3u) << i;
  }
  // And the store takes new saves.
  context->insertNewObject("Answer");
  EXPECT_FALSE(context->save());
}

}  // namespace
}  // namespace platform
