/*
 * Checks that naming relationships to prefetch changes how many statements a fetch costs and not
 * what the fetched objects show. SetUp stores the same small graph for each test through a context
 * of its own, and the tests then read it through fresh contexts over that one store. describe()
 * turns everything reachable from the answers into a text to compare with kStoredGraph or a
 * changed form of it, and the difference between two statements() readings gives the queries run
 * in between. Later tests cover dropped objects, unsaved edits, saves and merges, large fetches
 * and paths that name no relationship.
 */
#include "platform/store/RelationshipPrefetch.h"

#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreTestModel.h"
#include "support/TempDir.h"

namespace platform {
namespace {

using Objects = std::vector<std::shared_ptr<ManagedObject>>;

// A value that holds no string comes out as "-", so it shows up as a difference in the compared
// text instead of throwing from std::get.
std::string text(ManagedObject& object, const std::string& key) {
  StoreValue value = object.valueForKey(key);
  return std::holds_alternative<std::string>(value) ? std::get<std::string>(value) : "-";
}

// Joins the keys in the order given, without sorting, so notes that come back in another order
// make the comparison fail.
std::string keys(const Objects& notes) {
  std::string result;
  for (const auto& note : notes) result += (result.empty() ? "" : ",") + text(*note, "key");
  return result;
}

// Everything a fetched answer reaches, read through the objects: values, the main item and its
// notes, the list items in order with their notes, the answer's notes with their items.
std::string describe(const Objects& answers) {
  // Each list item and each answer note ends with a space, and an empty relationship adds nothing.
  // An answer without either therefore reads "list=notes=", and one with notes keeps a space
  // before its newline; expected texts have to match both.
  std::string out;
  for (const auto& answer : answers) {
    out += text(*answer, "requestID") + " text=" + text(*answer, "text");
    auto main = answer->objectForKey("mainItem");
    out += " main=";
    if (main) {
      out += text(*main, "name") + "[" + keys(main->objectsForKey("notes")) + "]";
      // Compares pointers, not IDs: following the inverse has to lead back to the very object that
      // was fetched, not to a second one for the same record.
      if (main->objectForKey("answer") != answer) out += "(wrong owner)";
    } else {
      out += "-";
    }
    out += " list=";
    for (const auto& item : answer->objectsForKey("listItems")) {
      out += text(*item, "name") + "[" + keys(item->objectsForKey("notes")) + "] ";
    }
    out += "notes=";
    for (const auto& note : answer->objectsForKey("notes")) {
      auto item = note->objectForKey("item");
      out += text(*note, "key") + "/" + (item ? text(*item, "name") : "-") + " ";
    }
    out += "\n";
  }
  return out;
}

// A store of three answers: "r1" with a main item, three list items (linked zeta, alpha, mid)
// and notes on most of them; "r2" with nothing related; "r3" with one list item.
class RelationshipPrefetchTest : public testing::Test {
 protected:
  // The writing context goes away when SetUp returns, so the tests depend on what reached the
  // store. The items are linked in an order that is not alphabetical, which lets the expected
  // texts tell link order from sorting by name.
  void SetUp() override {
    auto opened = PersistentStore::open(dir_ / "test.sqlite", storetest::model());
    ASSERT_TRUE(opened) << opened.error().toString();
    store_ = *opened;
    auto writer = context();
    auto r1 = answer(*writer, "r1", 1);
    auto main = item(*writer, "MainItem", "main", r1);
    // m1 and m2 belong to an item but to no answer, so they appear in the main item's brackets and
    // not after "notes=". a1 below has both owners and appears in both places; a2 has only the
    // answer and is printed as "a2/-".
    note(*writer, "m1", nullptr, main);
    note(*writer, "m2", nullptr, main);
    auto zeta = item(*writer, "ListItem", "zeta", r1);
    item(*writer, "ListItem", "alpha", r1);
    auto mid = item(*writer, "ListItem", "mid", r1);
    note(*writer, "z1", nullptr, zeta);
    note(*writer, "z2", nullptr, zeta);
    note(*writer, "d1", nullptr, mid);
    note(*writer, "a1", r1, zeta);
    note(*writer, "a2", r1, nullptr);
    answer(*writer, "r2", 2);
    auto r3 = answer(*writer, "r3", 3);
    item(*writer, "ListItem", "solo", r3);
    ASSERT_FALSE(writer->save());
  }

  // Each call gives a separate context over the shared store, so a test can start without the
  // objects another context has already read.
  std::shared_ptr<ManagedObjectContext> context() { return ManagedObjectContext::create(store_); }

  static std::shared_ptr<ManagedObject> answer(ManagedObjectContext& moc, const std::string& id,
                                               double sortDate) {
    auto object = moc.insertNewObject("Answer");
    object->setValueForKey("requestID", id);
    object->setValueForKey("text", "text of " + id);
    object->setValueForKey("sortDate", sortDate);
    return object;
  }
  static std::shared_ptr<ManagedObject> item(ManagedObjectContext& moc, const std::string& entity,
                                             const std::string& name,
                                             const std::shared_ptr<ManagedObject>& owner) {
    auto object = moc.insertNewObject(entity);
    object->setValueForKey("name", name);
    object->setObjectForKey("answer", owner);
    return object;
  }
  static void note(ManagedObjectContext& moc, const std::string& key,
                   const std::shared_ptr<ManagedObject>& owner,
                   const std::shared_ptr<ManagedObject>& item) {
    auto object = moc.insertNewObject("Note");
    object->setValueForKey("key", key);
    object->setObjectForKey("answer", owner);
    object->setObjectForKey("item", item);
  }

  // Sorting by sortDate gives the results a fixed order: the stored answers carry 1, 2 and 3, so
  // r1, r2 and r3 are at indexes 0, 1 and 2, which the tests rely on.
  static FetchRequest answers(std::vector<std::string> prefetch) {
    FetchRequest request("Answer");
    request.sortDescriptors = {{"sortDate", true}};
    request.relationshipKeyPathsForPrefetching = std::move(prefetch);
    return request;
  }
  // A failed fetch is recorded as a test failure and yields an empty list, because a function that
  // returns a value cannot use the ASSERT macros.
  Objects fetch(ManagedObjectContext& moc, const FetchRequest& request) {
    auto result = moc.executeFetchRequest(request);
    EXPECT_TRUE(result) << result.error().toString();
    return result ? *result : Objects{};
  }
  // The count belongs to the store, not to one context, so only differences mean anything, and no
  // other context may run queries between the two readings.
  uint64_t statements() const { return store_->statementCount(); }

  testsupport::TempDir dir_;
  std::shared_ptr<PersistentStore> store_;
};

constexpr const char* kStoredGraph =
    "r1 text=text of r1 main=main[m1,m2] list=zeta[z1,z2,a1] alpha[] mid[d1] "
    "notes=a1/zeta a2/- \n"
    "r2 text=text of r2 main=- list=notes=\n"
    "r3 text=text of r3 main=- list=solo[] notes=\n";

TEST_F(RelationshipPrefetchTest, PrefetchedGraphEqualsTheOneReadObjectByObject) {
  auto plain = context();
  // The graph read without prefetching is checked first and fatally: the cases below mean
  // something only if the expected text is right for plain reading too.
  ASSERT_EQ(describe(fetch(*plain, answers({}))), kStoredGraph);

  const std::vector<std::vector<std::string>> cases = {
      {"listItems"},
      {"listItems.notes"},
      {"mainItem"},                      // to-one, one-to-one
      {"mainItem.notes", "notes.item"},  // to-one then to-many; to-many then to-one
      {"notes", "notes.answer"},         // back to the fetched objects
      {"listItems.notes", "listItems", "mainItem.notes", "notes.item", "extras"},
  };
  for (const auto& paths : cases) {
    SCOPED_TRACE(testing::PrintToString(paths));
    // A new context for each case keeps objects read under earlier paths from supplying the
    // answer.
    auto moc = context();
    EXPECT_EQ(describe(fetch(*moc, answers(paths))), kStoredGraph);
  }
}

TEST_F(RelationshipPrefetchTest, OneQueryPerRelationshipAndNoneWhenTheGraphIsRead) {
  struct Case {
    std::vector<std::string> paths;
    uint64_t statements;  // the fetch, then one per relationship with records left to read
  };
  const std::vector<Case> cases = {
      // notes.item reaches only zeta, read already with the list items.
      {{"listItems.notes", "mainItem.notes", "notes.item"}, 1 + 5},
      {{"mainItem.notes", "mainItem", "listItems.notes", "notes", "notes.item"}, 1 + 5},
      // Here notes.item reads zeta first; listItems then reads all of r1's and r3's items.
      {{"notes.item", "listItems.notes", "mainItem.notes"}, 1 + 6},
  };
  auto plain = context();
  uint64_t before = statements();
  // The text is not needed, only the reading: describe() follows every relationship the cases
  // prefetch, so the difference is the full cost of loading on demand.
  describe(fetch(*plain, answers({})));
  uint64_t unprefetched = statements() - before;

  for (const auto& test : cases) {
    SCOPED_TRACE(testing::PrintToString(test.paths));
    auto moc = context();
    before = statements();
    auto fetched = fetch(*moc, answers(test.paths));
    // Taken before anything is read through the objects, so it counts the fetch and its
    // prefetching alone. The second reading below then has to stay at zero.
    EXPECT_EQ(statements() - before, test.statements);
    before = statements();
    EXPECT_EQ(describe(fetched), kStoredGraph);
    EXPECT_EQ(statements() - before, 0u) << "reading the prefetched graph ran queries";
    EXPECT_LT(test.statements, unprefetched);
  }
}

TEST_F(RelationshipPrefetchTest, EmptyRelationshipsAreKnownWithoutAQuery) {
  auto moc = context();
  // The paths name five relationships, counting the steps on the way, but r2 leaves nothing to
  // look up for three of them.
  FetchRequest request = answers({"listItems.notes", "mainItem.notes", "extras"});
  request.predicate = Predicate::equalTo("requestID", std::string("r2"));
  uint64_t before = statements();
  auto fetched = fetch(*moc, request);
  ASSERT_EQ(fetched.size(), 1u);
  // The fetch, listItems and extras; no main item, no list items: nothing further to ask.
  EXPECT_EQ(statements() - before, 3u);
  before = statements();
  EXPECT_TRUE(fetched[0]->objectsForKey("listItems").empty());
  EXPECT_TRUE(fetched[0]->objectsForKey("extras").empty());
  EXPECT_EQ(fetched[0]->objectForKey("mainItem"), nullptr);
  EXPECT_EQ(statements() - before, 0u);
}

TEST_F(RelationshipPrefetchTest, ObjectsDroppedAndReachedAgainReadTheirPrefetchedRows) {
  auto moc = context();
  auto fetched = fetch(*moc, answers({"listItems.notes"}));
  // Only the ID is kept. The returned list is a temporary that dies with this statement, and the
  // list items go with it.
  ObjectID zeta = fetched[0]->objectsForKey("listItems")[0]->objectID();
  // Nothing holds the list items now; the answers keep what was read for them.
  uint64_t before = statements();
  auto again = moc->objectWithID(zeta);
  // Being a fault shows that this is a new object without values of its own. Were the old one
  // still alive, the zero statements below would say nothing about the kept rows.
  ASSERT_TRUE(again->isFault());
  EXPECT_EQ(text(*again, "name"), "zeta");
  EXPECT_EQ(keys(again->objectsForKey("notes")), "z1,z2,a1");
  EXPECT_EQ(statements() - before, 0u);

  // Once the results are gone, so are the rows: the record is read from the store again.
  again.reset();
  fetched.clear();
  before = statements();
  EXPECT_EQ(text(*moc->objectWithID(zeta), "name"), "zeta");
  EXPECT_EQ(statements() - before, 1u);
}

TEST_F(RelationshipPrefetchTest, UnsavedChangesOfTheContextWinOverPrefetchedRows) {
  auto moc = context();
  auto plain = fetch(*moc, answers({}));
  auto r1 = plain[0];
  auto r3 = plain[2];
  auto items = r1->objectsForKey("listItems");  // zeta, alpha, mid
  items[1]->setValueForKey("name", std::string("ALPHA"));
  items[2]->setObjectForKey("answer", r3);  // mid moves to r3
  auto added = item(*moc, "ListItem", "new", r1);
  r1->objectForKey("mainItem")->setValueForKey("name", std::string("MAIN"));
  moc->deleteObject(r1->objectsForKey("notes")[1]);  // a2
  // Lets go of the test's own references to the edited items, so the changes to alpha and mid have
  // to survive in the context.
  items.clear();

  // The store still has mid under r1, the old names and a2. The second fetch reads those rows, yet
  // has to show the pending state, with mid after solo in r3 and the new item last in r1.
  auto fetched = fetch(*moc, answers({"listItems.notes", "mainItem", "notes.item"}));
  EXPECT_EQ(describe(fetched),
            "r1 text=text of r1 main=MAIN[m1,m2] list=zeta[z1,z2,a1] ALPHA[] new[] "
            "notes=a1/zeta \n"
            "r2 text=text of r2 main=- list=notes=\n"
            "r3 text=text of r3 main=- list=solo[] mid[d1] notes=\n");
  // Fetching again must neither save nor discard the pending edits.
  EXPECT_TRUE(moc->hasChanges());
}

// Rows read ahead must not outlive the truth: saves of this context and merged saves of others
// replace them.
TEST_F(RelationshipPrefetchTest, SavesAndMergesReplacePrefetchedRows) {
  auto moc = context();
  auto fetched = fetch(*moc, answers({"listItems.notes", "mainItem"}));
  ObjectID zeta = fetched[0]->objectsForKey("listItems")[0]->objectID();
  ObjectID alpha = fetched[0]->objectsForKey("listItems")[1]->objectID();

  // This context changes a prefetched record, saves it and lets go of it.
  moc->objectWithID(zeta)->setValueForKey("name", std::string("zeta saved"));
  ASSERT_FALSE(moc->save());
  EXPECT_EQ(text(*moc->objectWithID(zeta), "name"), "zeta saved");

  // Another context renames alpha, adds an item to r1 and deletes r3's item.
  auto other = context();
  auto theirs = fetch(*other, answers({}));
  other->objectWithID(alpha)->setValueForKey("name", std::string("alpha merged"));
  item(*other, "ListItem", "added", theirs[0]);
  other->deleteObject(theirs[2]->objectsForKey("listItems")[0]);
  std::shared_ptr<const SaveChanges> posted;
  // Filtering on the sender captures only the other context's save. The lambda writes to a local
  // by reference, so the observer is removed once save() has returned; by then the notification
  // must have been delivered.
  auto token = NotificationCenter::defaultCenter().addObserver(
      ManagedObjectContext::kDidSaveNotification, other.get(),
      [&](const Notification& note) { posted = SaveChanges::from(note.userInfo); });
  ASSERT_FALSE(other->save());
  NotificationCenter::defaultCenter().removeObserver(token);
  ASSERT_TRUE(posted);
  // Until this call the first context has not been told of the other's changes; nothing here
  // subscribes it to them.
  moc->mergeChanges(*posted);

  // These are the answers fetched at the start, not a new fetch, so objects already handed out
  // have to follow both saves. Zeta's new name also shows through note a1.
  EXPECT_EQ(describe(fetched),
            "r1 text=text of r1 main=main[m1,m2] list=zeta saved[z1,z2,a1] alpha merged[] mid[d1] "
            "added[] notes=a1/zeta saved a2/- \n"
            "r2 text=text of r2 main=- list=notes=\n"
            "r3 text=text of r3 main=- list=notes=\n");
}

TEST_F(RelationshipPrefetchTest, ManyOwnersAreReadInChunks) {
  auto writer = context();
  std::vector<ObjectID> expected;
  for (int i = 0; i < 600; ++i) {
    // Dates from 10 upwards sort after the three answers of SetUp, so bulk0 is at index 3 and
    // bulk599 at 602.
    auto owner = answer(*writer, "bulk" + std::to_string(i), 10 + i);
    // The ID is taken before the save and compared after it, so it has to stay the same when the
    // record is first written.
    expected.push_back(item(*writer, "ListItem", "item" + std::to_string(i), owner)->objectID());
  }
  ASSERT_FALSE(writer->save());

  auto moc = context();
  uint64_t before = statements();
  auto fetched = fetch(*moc, answers({"listItems"}));
  ASSERT_EQ(fetched.size(), 603u);
  // Two chunks for 603 owners fits any chunk size from 302 to 602; a size outside that range
  // changes the expected count.
  EXPECT_EQ(statements() - before, 1u + 2u);  // 603 owners: two chunks
  before = statements();
  for (int i = 0; i < 600; ++i) {
    auto items = fetched[3 + i]->objectsForKey("listItems");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->objectID(), expected[i]);
    EXPECT_EQ(text(*items[0], "name"), "item" + std::to_string(i));
  }
  EXPECT_EQ(statements() - before, 0u);
}

TEST_F(RelationshipPrefetchTest, PathsThatAreNoRelationshipsFailTheFetch) {
  // The cases put the bad step in different places: an attribute where a relationship is needed,
  // at the start or after a valid step, an unknown name, and an empty step at the end or in the
  // middle.
  for (const char* path : {"text", "listItems.name", "nothing", "", "listItems.", "mainItem..x"}) {
    SCOPED_TRACE(path);
    auto moc = context();
    // Calls the context directly, since fetch() would record the expected error as a test failure.
    auto result = moc->executeFetchRequest(answers({path}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, static_cast<long>(StoreErrorCode::InvalidRequest));
  }
}

}  // namespace
}  // namespace platform
