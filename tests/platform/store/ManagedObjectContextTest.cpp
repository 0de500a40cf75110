/*
 * Runs managed object contexts against a real SQLite file in a temporary directory and checks what
 * they write, what a second context then reads, and how two contexts are brought into step. The
 * usual path is insert through one context, save, then look through a fresh one, so that the
 * values compared come from the store and not from objects still in memory. Contexts of one test
 * share the fixture's store; unsaved changes stay in the context that made them, and committed
 * ones reach an already loaded object by handing the save notification's SaveChanges to
 * mergeChanges. save() returns an error or nothing, which is why success reads as ASSERT_FALSE.
 */
#include "platform/store/ManagedObjectContext.h"

#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreTestModel.h"
#include "support/TempDir.h"

namespace platform {
namespace {

using Objects = std::vector<std::shared_ptr<ManagedObject>>;

// GoogleTest builds a new fixture object for each test, so a test starts on an empty store in its
// own directory and record counts can be exact.
class StoreTest : public testing::Test {
 protected:
  // The store is opened here and not in a constructor because ASSERT_TRUE returns from the
  // enclosing function, which a constructor does not allow. A fatal failure here also makes
  // GoogleTest skip the test body, so bodies may use store_ without checking it.
  void SetUp() override {
    auto opened = PersistentStore::open(dir_ / "test.sqlite", storetest::model());
    ASSERT_TRUE(opened) << opened.error().toString();
    store_ = *opened;
  }

  // Two calls give two independent contexts over the same store. Tests use this to force a read
  // from the store or to play two concurrent users.
  std::shared_ptr<ManagedObjectContext> context() { return ManagedObjectContext::create(store_); }

  // The object is only inserted; the caller has to save the context before another one can see it.
  // Taking sortDate as a double turns integer arguments such as 1 into 1.0, so the stored value
  // keeps the floating-point alternative of StoreValue.
  static std::shared_ptr<ManagedObject> answer(ManagedObjectContext& context,
                                               const std::string& requestID, double sortDate) {
    auto object = context.insertNewObject("Answer");
    object->setValueForKey("requestID", requestID);
    object->setValueForKey("sortDate", sortDate);
    return object;
  }

  // A value that holds no string, null included, becomes "-" instead of being dropped, so the
  // result stays as long as the input and positions can be compared.
  static std::vector<std::string> names(const Objects& objects, const std::string& key) {
    std::vector<std::string> result;
    for (const auto& object : objects) {
      StoreValue value = object->valueForKey(key);
      result.push_back(std::holds_alternative<std::string>(value) ? std::get<std::string>(value)
                                                                  : "-");
    }
    return result;
  }

  // A failed fetch records a non-fatal failure with the error's text and yields an empty list.
  // Callers that index the result straight away therefore depend on the fetch finding at least one
  // object.
  Objects fetch(ManagedObjectContext& context, FetchRequest request) {
    auto result = context.executeFetchRequest(request);
    EXPECT_TRUE(result) << result.error().toString();
    return result ? *result : Objects{};
  }

  // Members are destroyed in reverse order, so the fixture lets go of store_ before the directory
  // object that holds its file. Keep this order.
  testsupport::TempDir dir_;
  std::shared_ptr<PersistentStore> store_;
};

// The reader is a second context, so the comparisons see what was written to the file. The two
// objects are different instances, and only their ObjectID ties them together.
TEST_F(StoreTest, EveryAttributeTypeSurvivesARoundTrip) {
  auto writer = context();
  auto object = writer->insertNewObject("Answer");
  EXPECT_EQ(object->valueForKey("done"), StoreValue(int64_t{0}));  // the model's default
  object->setValueForKey("requestID", std::string("r1"));
  // Two-byte UTF-8, double quotes and a semicolon followed by SQL: the text comes back unchanged
  // only if it is passed as data and not spliced into the statement.
  object->setValueForKey("text", std::string("caf\xC3\xA9 \"quoted\"; DROP TABLE Answer"));
  // The fraction .25 is exact in binary, so this double can be compared for equality after the
  // round trip.
  object->setValueForKey("sortDate", 1700000000.25);
  object->setValueForKey("done", int64_t{1});
  // The lowest value a signed 16-bit integer can hold; a wrong width or a lost sign would change
  // it.
  object->setValueForKey("level", int64_t{-32768});
  ASSERT_FALSE(writer->save());

  auto reader = context();
  Objects all = fetch(*reader, FetchRequest("Answer"));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]->valueForKey("requestID"), StoreValue(std::string("r1")));
  EXPECT_EQ(all[0]->valueForKey("text"),
            StoreValue(std::string("caf\xC3\xA9 \"quoted\"; DROP TABLE Answer")));
  EXPECT_EQ(all[0]->valueForKey("sortDate"), StoreValue(1700000000.25));
  EXPECT_EQ(all[0]->valueForKey("done"), StoreValue(int64_t{1}));
  EXPECT_EQ(all[0]->valueForKey("level"), StoreValue(int64_t{-32768}));
  EXPECT_EQ(all[0]->objectID(), object->objectID());
}

// The names are linked as zeta, alpha, mid, which is neither alphabetical nor reverse order, so a
// list sorted by name cannot pass for one kept in link order.
TEST_F(StoreTest, OrderedRelationshipsKeepLinkOrderAndSubentitiesAreFetchedByTheirParent) {
  auto writer = context();
  auto a = answer(*writer, "r1", 1);
  for (const char* name : {"zeta", "alpha", "mid"}) {
    auto item = writer->insertNewObject("ListItem");
    item->setValueForKey("name", std::string(name));
    // Only the to-one side is set. The answer's listItems is filled through the inverse, and that
    // is what the reads below check.
    item->setObjectForKey("answer", a);
  }
  auto main = writer->insertNewObject("MainItem");
  main->setValueForKey("name", std::string("main"));
  main->setObjectForKey("answer", a);
  // Read before the save: unsaved links count.
  EXPECT_EQ(names(a->objectsForKey("listItems"), "name"),
            (std::vector<std::string>{"zeta", "alpha", "mid"}));
  EXPECT_EQ(a->objectForKey("mainItem"), main);
  ASSERT_FALSE(writer->save());

  auto reader = context();
  auto fetched = fetch(*reader, FetchRequest("Answer"));
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(names(fetched[0]->objectsForKey("listItems"), "name"),
            (std::vector<std::string>{"zeta", "alpha", "mid"}));
  auto mainItem = fetched[0]->objectForKey("mainItem");
  ASSERT_TRUE(mainItem);
  EXPECT_EQ(mainItem->entity()->name(), "MainItem");
  // Going to the main item and back gives the same pointer, because a context keeps one object for
  // a record.
  EXPECT_EQ(mainItem->objectForKey("answer"), fetched[0]);

  // Three ListItems and one MainItem make 4. No plain Item was inserted, so the same fetch without
  // subentities finds 0.
  EXPECT_EQ(fetch(*reader, FetchRequest("Item")).size(), 4u);
  FetchRequest onlyItems("Item");
  onlyItems.includesSubentities = false;
  EXPECT_EQ(fetch(*reader, onlyItems).size(), 0u);
  EXPECT_EQ(fetch(*reader, FetchRequest("ListItem")).size(), 3u);

  // A member appended later in another context goes last.
  auto later = context();
  auto again = fetch(*later, FetchRequest("Answer"))[0];
  auto first = again->objectsForKey("listItems")[0];
  // Unlinking and linking again is what moves zeta: the list goes from zeta, alpha, mid to alpha,
  // mid and then to alpha, mid, zeta. Setting the same answer without the nullptr step would not
  // show an append.
  first->setObjectForKey("answer", nullptr);
  first->setObjectForKey("answer", again);
  ASSERT_FALSE(later->save());
  auto reader2 = context();
  EXPECT_EQ(names(reader2->objectWithID(a->objectID())->objectsForKey("listItems"), "name"),
            (std::vector<std::string>{"alpha", "mid", "zeta"}));
}

// The EXPECT_EQ and EXPECT_NE on objects compare shared pointers, so they test identity and not
// equal contents.
TEST_F(StoreTest, OneObjectPerRecordWithItsUnsavedChanges) {
  auto writer = context();
  answer(*writer, "r1", 1);
  ASSERT_FALSE(writer->save());

  auto main = context();
  auto first = fetch(*main, FetchRequest("Answer"))[0];
  first->setValueForKey("text", std::string("unsaved"));
  // The fetch meets a row whose object is already registered and has an unsaved text. It has to
  // return that object as it is, without overwriting the text from the row.
  auto second = fetch(*main, FetchRequest("Answer"))[0];
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->valueForKey("text"), StoreValue(std::string("unsaved")));
  EXPECT_EQ(main->objectWithID(first->objectID()), first);
  EXPECT_TRUE(main->hasChanges());

  // Another context has its own object for the same record.
  auto other = context();
  auto third = other->objectWithID(first->objectID());
  EXPECT_NE(third, first);
  // objectWithID hands out a fault, an object whose values are not loaded yet. This check has to
  // come before valueForKey, since that read loads the row and ends the fault. The text is null
  // because "unsaved" exists only in the main context.
  EXPECT_TRUE(third->isFault());
  EXPECT_EQ(third->valueForKey("text"), StoreValue());
  EXPECT_FALSE(third->isFault());
}

// The saved rows are r0 to r9 with sort dates 0 to 9. The five even ones have a text and the five
// odd ones have none; the expected counts below start from these numbers.
TEST_F(StoreTest, FetchHonoursPredicatesSortsLimitsAndUnsavedChanges) {
  auto writer = context();
  for (int i = 0; i < 10; ++i) {
    auto a = answer(*writer, "r" + std::to_string(i), i);
    if (i % 2 == 0) a->setValueForKey("text", std::string("even"));
  }
  // Inserted without an answer, so that isNull can be tried on a to-one relationship as well as on
  // an attribute.
  auto extra = writer->insertNewObject("Extra");
  ASSERT_FALSE(writer->save());

  auto main = context();
  FetchRequest newest("Answer");
  newest.sortDescriptors = {{"sortDate", false}};
  newest.fetchLimit = 3;
  EXPECT_EQ(names(fetch(*main, newest), "requestID"), (std::vector<std::string>{"r9", "r8", "r7"}));

  FetchRequest byID("Answer");
  byID.predicate = Predicate::equalTo("requestID", std::string("r4"));
  EXPECT_EQ(names(fetch(*main, byID), "requestID"), (std::vector<std::string>{"r4"}));
  byID.predicate = Predicate::equalTo("requestID", std::string("nobody"));
  EXPECT_TRUE(fetch(*main, byID).empty());

  FetchRequest noText("Answer");
  noText.predicate = Predicate::isNull("text");
  EXPECT_EQ(*main->countForFetchRequest(noText), 5u);
  FetchRequest orphans("Extra");
  orphans.predicate = Predicate::isNull("answer");
  EXPECT_EQ(*main->countForFetchRequest(orphans), 1u);
  EXPECT_EQ(*main->countForFetchRequest(FetchRequest("Answer")), 10u);

  // Unsaved: a newer answer, a deleted one, and one whose sort date moved to the end.
  answer(*main, "new", 100);
  auto r8 = fetch(*main, [] {
    FetchRequest r("Answer");
    r.predicate = Predicate::equalTo("requestID", std::string("r8"));
    return r;
  }())[0];
  main->deleteObject(r8);
  // With r8 deleted and "new" at 100, the newest three are new, r9, r7, so index 1 is r9. The
  // delete and the insert above must come first for this index to hold.
  auto r9 = main->objectWithID(fetch(*main, newest)[1]->objectID());
  r9->setValueForKey("sortDate", -1.0);
  // The limit has to apply after unsaved changes are taken in. The three newest rows in the file
  // are still r9, r8 and r7, but r8 is deleted and r9 now sorts at -1, so a limit applied to the
  // rows alone would leave only r7 of them and miss r6.
  EXPECT_EQ(names(fetch(*main, newest), "requestID"),
            (std::vector<std::string>{"new", "r7", "r6"}));
  // Ten saved rows, plus "new", minus the deleted r8.
  EXPECT_EQ(*main->countForFetchRequest(FetchRequest("Answer")), 10u);
  noText.predicate = Predicate::isNull("text");
  r9->setValueForKey("text", std::string("now set"));
  EXPECT_EQ(*main->countForFetchRequest(noText), 5u + 1u /* "new" */ - 1u /* r9 */);
  extra = nullptr;
}

// Predicates and sort descriptors are built without a model, so a bad key comes to light only when
// the request runs. Both the fetch and the count must then report it as an error result.
TEST_F(StoreTest, BadRequestsReturnErrors) {
  auto main = context();
  struct Case {
    const char* what;
    FetchRequest request;
  };
  FetchRequest unknownEntity("Nothing");
  FetchRequest unknownKey("Answer");
  unknownKey.predicate = Predicate::isNull("nothing");
  FetchRequest toManyKey("Answer");
  toManyKey.predicate = Predicate::isNull("listItems");
  FetchRequest badSort("Answer");
  // mainItem is a relationship and has no value to order by.
  badSort.sortDescriptors = {{"mainItem", true}};
  FetchRequest wrongKind("Note");
  // The Note's answer is a to-one relationship, so a string is the wrong kind of value to compare
  // it with, even though the key itself exists.
  wrongKind.predicate = Predicate::equalTo("answer", std::string("r1"));
  for (const Case& c : std::vector<Case>{{"unknown entity", unknownEntity},
                                         {"unknown key", unknownKey},
                                         {"to-many key", toManyKey},
                                         {"sort by relationship", badSort},
                                         {"relationship compared with a string", wrongKind}}) {
    auto result = main->executeFetchRequest(c.request);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().code, static_cast<long>(StoreErrorCode::InvalidRequest)) << c.what;
    EXPECT_FALSE(main->countForFetchRequest(c.request)) << c.what;
  }
  // With an unknown entity, these two calls return null and carry no error.
  EXPECT_EQ(main->insertNewObject("Nothing"), nullptr);
  EXPECT_EQ(main->objectWithID(ObjectID("Nothing", 1)), nullptr);
  // Here the entity is known and only the row is missing. existingObjectWithID tells the caller so
  // with ObjectUnavailable, unlike objectWithID, which gives out faults without reading the row.
  auto missing = main->existingObjectWithID(ObjectID("Answer", 999));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, static_cast<long>(StoreErrorCode::ObjectUnavailable));
}

// The main context saves last, from a copy of the row read before the background's save. If a save
// wrote whole rows, its stale null text would replace "answered"; writing only the changed "done"
// lets both changes survive.
TEST_F(StoreTest, ASaveWritesOnlyWhatItsContextChanged) {
  auto writer = context();
  auto a = answer(*writer, "r1", 1);
  ASSERT_FALSE(writer->save());

  auto main = context();
  auto background = context();
  auto mainObject = main->objectWithID(a->objectID());
  auto backgroundObject = background->objectWithID(a->objectID());
  // Reading a value loads the row, so these two lines fix what both contexts know before either
  // one saves. Without them, the main object could load later and already see the new text.
  EXPECT_EQ(mainObject->valueForKey("text"), StoreValue());  // both read the old row
  EXPECT_EQ(backgroundObject->valueForKey("level"), StoreValue());
  backgroundObject->setValueForKey("text", std::string("answered"));
  ASSERT_FALSE(background->save());
  mainObject->setValueForKey("done", int64_t{1});
  ASSERT_FALSE(main->save());

  auto readerContext = context();
  auto reader = readerContext->objectWithID(a->objectID());
  EXPECT_EQ(reader->valueForKey("text"), StoreValue(std::string("answered")));
  EXPECT_EQ(reader->valueForKey("done"), StoreValue(int64_t{1}));
  EXPECT_EQ(reader->valueForKey("requestID"), StoreValue(std::string("r1")));
}

// The background context updates one answer, deletes another and adds a third, while the main
// context holds loaded objects and an unsaved change of its own. The merge must refresh the loaded
// objects without losing that change.
TEST_F(StoreTest, AMergeTakesInInsertedUpdatedAndDeletedRecordsAndKeepsLocalChanges) {
  auto setup = context();
  auto kept = answer(*setup, "kept", 1);
  auto gone = answer(*setup, "gone", 2);
  auto item = setup->insertNewObject("ListItem");
  item->setObjectForKey("answer", gone);
  ASSERT_FALSE(setup->save());

  auto main = context();
  FetchRequest all("Answer");
  all.sortDescriptors = {{"sortDate", true}};
  // Sorted by date, shown[0] is "kept" and shown[1] is "gone". Holding them here keeps the same
  // objects alive across the merge, so the later checks look at refreshed objects and not at newly
  // read ones.
  Objects shown = fetch(*main, all);
  ASSERT_EQ(shown.size(), 2u);
  shown[0]->setValueForKey("level", int64_t{7});  // unsaved on the main context
  EXPECT_EQ(shown[1]->objectsForKey("listItems").size(), 1u);

  auto background = context();
  auto bgKept = background->objectWithID(kept->objectID());
  bgKept->setValueForKey("text", std::string("updated"));
  // Set on purpose against the main context's unsaved 7, so that the merge meets a conflict on one
  // attribute while text has none.
  bgKept->setValueForKey("level", int64_t{3});
  background->deleteObject(background->objectWithID(gone->objectID()));
  auto added = answer(*background, "added", 3);
  auto addedItem = background->insertNewObject("ListItem");
  addedItem->setObjectForKey("answer", bgKept);
  std::shared_ptr<const SaveChanges> changes;
  const void* sender = nullptr;
  // Giving background.get() as the sender limits the observer to this context's saves. The
  // callback runs inside save(), since changes is checked right after it returns.
  auto token = NotificationCenter::defaultCenter().addObserver(
      ManagedObjectContext::kDidSaveNotification, background.get(), [&](const Notification& note) {
        changes = SaveChanges::from(note.userInfo);
        sender = note.sender;
        // Posted after the commit with no store lock held: reading the store works here.
        EXPECT_EQ(*context()->countForFetchRequest(FetchRequest("Answer")), 2u);
      });
  ASSERT_FALSE(background->save());
  // The callback captures changes and sender by reference, so the observer has to be removed
  // before these locals go out of scope.
  NotificationCenter::defaultCenter().removeObserver(token);
  ASSERT_TRUE(changes);
  EXPECT_EQ(sender, background.get());
  // Inserted records are listed in the order of insertion, the answer before its item.
  EXPECT_EQ(changes->insertedIDs(),
            (std::vector<ObjectID>{added->objectID(), addedItem->objectID()}));
  // "kept" appears once, although two of its attributes changed and an item was linked to it.
  EXPECT_EQ(changes->updatedIDs(), (std::vector<ObjectID>{kept->objectID()}));
  EXPECT_EQ(changes->deletedIDs().size(), 2u);  // the answer and, by cascade, its item

  main->mergeChanges(*changes);
  EXPECT_EQ(shown[0]->valueForKey("text"), StoreValue(std::string("updated")));
  EXPECT_EQ(shown[0]->valueForKey("level"), StoreValue(int64_t{7}));  // local value wins
  EXPECT_TRUE(shown[1]->isUnavailable());
  // The one item is addedItem. It was linked only in the background context, so the merge has to
  // bring the relationship up to date too.
  EXPECT_EQ(shown[0]->objectsForKey("listItems").size(), 1u);
  EXPECT_EQ(names(fetch(*main, all), "requestID"), (std::vector<std::string>{"kept", "added"}));

  // Saving the main context now keeps the background's text.
  ASSERT_FALSE(main->save());
  auto readerContext = context();
  auto reader = readerContext->objectWithID(kept->objectID());
  EXPECT_EQ(reader->valueForKey("text"), StoreValue(std::string("updated")));
  EXPECT_EQ(reader->valueForKey("level"), StoreValue(int64_t{7}));
}

// A context that retains what it registers: what was read once is not read again after the
// caller let go of it, and merged saves keep those objects current.
class RetainingContextTest : public StoreTest {
 protected:
  // The base SetUp has to run first, because context() needs the open store. The records form a
  // chain of answer, list item and note, so that one walk crosses two to-many relationships.
  void SetUp() override {
    StoreTest::SetUp();
    auto setup = context();
    auto first = answer(*setup, "first", 1);
    first->setValueForKey("text", std::string("old"));
    auto item = setup->insertNewObject("ListItem");
    item->setValueForKey("name", std::string("item"));
    item->setObjectForKey("answer", first);
    auto note = setup->insertNewObject("Note");
    note->setValueForKey("key", std::string("n1"));
    note->setObjectForKey("item", item);
    ASSERT_FALSE(setup->save());
    answerID_ = first->objectID();
    itemID_ = item->objectID();
  }

  // Reads the answer's list, its item's name and notes through fresh look-ups, holding nothing.
  std::string readGraph(ManagedObjectContext& moc) {
    auto first = moc.objectWithID(answerID_);
    // std::get throws when the text holds no string, so this helper works only for an answer whose
    // text is set.
    std::string out = std::get<std::string>(first->valueForKey("text"));
    for (const auto& item : first->objectsForKey("listItems")) {
      // The result for the fixture's data is "old item[n1]": the answer's text, then for each item
      // its name with its notes' keys in brackets.
      out += " " + names({item}, "name")[0] + "[";
      for (const auto& note : item->objectsForKey("notes")) out += names({note}, "key")[0];
      out += "]";
    }
    return out;
  }

  // Returns null when the save posts no notification, so callers check the result before using it.
  // The observer is removed before returning because it writes to the local variable by reference.
  std::shared_ptr<const SaveChanges> saveAndCapture(ManagedObjectContext& moc) {
    std::shared_ptr<const SaveChanges> changes;
    auto token = NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContext::kDidSaveNotification, &moc,
        [&](const Notification& note) { changes = SaveChanges::from(note.userInfo); });
    EXPECT_FALSE(moc.save());
    NotificationCenter::defaultCenter().removeObserver(token);
    return changes;
  }

  // Only IDs are kept. A shared pointer here would keep an object alive by itself and hide whether
  // the context retains it.
  ObjectID answerID_;
  ObjectID itemID_;
};

// The count of statements belongs to the store, so it sees reads made by any context. It is taken
// after the first walk, which has to read in both rounds; only the second walk tells the two
// settings apart.
TEST_F(RetainingContextTest, ARetainingContextReadsEachRecordAndRelationshipOnce) {
  for (bool retains : {false, true}) {
    SCOPED_TRACE(retains ? "retaining" : "not retaining");
    auto main = context();
    main->setRetainsRegisteredObjects(retains);
    ASSERT_EQ(readGraph(*main), "old item[n1]");
    uint64_t before = store_->statementCount();
    ASSERT_EQ(readGraph(*main), "old item[n1]");
    if (retains) {
      EXPECT_EQ(store_->statementCount(), before);
    } else {
      EXPECT_GT(store_->statementCount(), before);
    }
  }
}

TEST_F(RetainingContextTest, MergedSavesKeepRetainedObjectsCurrent) {
  auto main = context();
  main->setRetainsRegisteredObjects(true);
  ASSERT_EQ(readGraph(*main), "old item[n1]");

  auto background = context();
  // The returned pointer is dropped at the end of this statement, and this context does not retain
  // objects. The change still reaches the save, because a context holds objects with unsaved
  // changes.
  background->objectWithID(answerID_)->setValueForKey("text", std::string("new"));
  auto note = background->insertNewObject("Note");
  note->setValueForKey("key", std::string("n2"));
  note->setObjectForKey("item", background->objectWithID(itemID_));
  auto changes = saveAndCapture(*background);
  ASSERT_TRUE(changes);
  main->mergeChanges(*changes);
  // The existing answer shows its new text, and n2 is appended to notes that had already been read
  // as n1.
  EXPECT_EQ(readGraph(*main), "new item[n1n2]");

  // A merged delete lets go of the deleted records, and the list no longer reaches them.
  std::weak_ptr<ManagedObject> item = main->objectWithID(itemID_);
  auto deleter = context();
  deleter->deleteObject(deleter->objectWithID(itemID_));
  changes = saveAndCapture(*deleter);
  ASSERT_TRUE(changes);
  main->mergeChanges(*changes);
  EXPECT_TRUE(item.expired());
  EXPECT_EQ(readGraph(*main), "new");
}

// Weak pointers are used so that the context is the only owner. An expired pointer then means that
// the context let go.
TEST_F(RetainingContextTest, TurningRetainingOffOrResettingLetsGoOfTheObjects) {
  auto main = context();
  main->setRetainsRegisteredObjects(true);
  std::weak_ptr<ManagedObject> first = main->objectWithID(answerID_);
  std::weak_ptr<ManagedObject> inserted = main->insertNewObject("Extra");
  EXPECT_FALSE(first.expired());
  main->setRetainsRegisteredObjects(false);
  EXPECT_TRUE(first.expired());
  EXPECT_FALSE(inserted.expired());  // held for its unsaved insert, not for retaining

  main->setRetainsRegisteredObjects(true);
  // Looked up again because the earlier object is gone. This time retaining stays on, so it is
  // reset() alone that must release it.
  first = main->objectWithID(answerID_);
  main->reset();
  EXPECT_TRUE(first.expired());
}

// Both stores use the same model, so an ObjectID such as Answer with key 1 can name a record in
// either of them. Only the store pointer in SaveChanges tells whose save it was.
TEST_F(StoreTest, SavesOfAnotherStoreAreNotMerged) {
  testsupport::TempDir otherDir;
  auto other = PersistentStore::open(otherDir / "other.sqlite", storetest::model());
  ASSERT_TRUE(other);
  auto foreign = ManagedObjectContext::create(*other);
  auto setup = context();
  auto a = answer(*setup, "r1", 1);
  ASSERT_FALSE(setup->save());
  auto main = context();
  auto shown = main->objectWithID(a->objectID());
  // This read loads the row first, so the object already holds a null text that a wrongly accepted
  // merge would replace.
  EXPECT_EQ(shown->valueForKey("text"), StoreValue());
  SaveChanges changes;
  changes.store = other->get();
  // Changed values are given by the property's index in its entity and not by name, hence the
  // look-up through entity().
  changes.updated.push_back(
      {a->objectID(),
       {{shown->entity()->propertyNamed("text")->index, std::string("foreign")}},
       {},
       {}});
  main->mergeChanges(changes);
  EXPECT_EQ(shown->valueForKey("text"), StoreValue());
}

// Before the delete there are 2 answers, 4 items, 5 notes and 1 extra. Deleting the first answer
// takes its 4 items, the 3 notes on those items and its own note, which leaves 1 answer, 0 items,
// 1 note and the extra.
TEST_F(StoreTest, DeletingCascadesAndNullifies) {
  auto writer = context();
  auto a = answer(*writer, "r1", 1);
  auto main = writer->insertNewObject("MainItem");
  main->setObjectForKey("answer", a);
  for (int i = 0; i < 3; ++i) {
    auto item = writer->insertNewObject("ListItem");
    item->setObjectForKey("answer", a);
    // These notes hang on the items and not on the answer, so they go only if the cascade carries
    // on to a second level.
    auto note = writer->insertNewObject("Note");
    note->setObjectForKey("item", item);
  }
  auto note = writer->insertNewObject("Note");
  note->setObjectForKey("answer", a);
  auto extra = writer->insertNewObject("Extra");
  extra->setObjectForKey("answer", a);
  auto other = answer(*writer, "r2", 2);
  auto otherNote = writer->insertNewObject("Note");
  otherNote->setObjectForKey("answer", other);
  ASSERT_FALSE(writer->save());

  auto deleter = context();
  // The delete starts in a fresh context that has loaded none of the related records, so the
  // cascade has to find them in the store.
  deleter->deleteObject(deleter->objectWithID(a->objectID()));
  ASSERT_FALSE(deleter->save());

  auto reader = context();
  EXPECT_EQ(*reader->countForFetchRequest(FetchRequest("Answer")), 1u);
  EXPECT_EQ(*reader->countForFetchRequest(FetchRequest("Item")), 0u);
  EXPECT_EQ(*reader->countForFetchRequest(FetchRequest("Note")), 1u);  // other's note only
  auto extras = fetch(*reader, FetchRequest("Extra"));
  ASSERT_EQ(extras.size(), 1u);  // nullify: it stays, with no answer
  EXPECT_EQ(extras[0]->objectForKey("answer"), nullptr);
}

// The link is changed first from the item's side and then from the answer's side, and in both
// cases the partner that is pushed out must lose its pointer too. The reader compares IDs, since
// its objects are not the writer's instances.
TEST_F(StoreTest, OneToOneKeepsBothSidesInStep) {
  auto writer = context();
  auto a = answer(*writer, "a", 1);
  auto b = answer(*writer, "b", 2);
  auto item = writer->insertNewObject("MainItem");
  item->setObjectForKey("answer", a);
  EXPECT_EQ(a->objectForKey("mainItem"), item);
  item->setObjectForKey("answer", b);  // moves: a lets go
  EXPECT_EQ(a->objectForKey("mainItem"), nullptr);
  EXPECT_EQ(b->objectForKey("mainItem"), item);
  auto second = writer->insertNewObject("MainItem");
  b->setObjectForKey("mainItem", second);  // the first item loses its answer
  EXPECT_EQ(item->objectForKey("answer"), nullptr);
  EXPECT_EQ(second->objectForKey("answer"), b);
  ASSERT_FALSE(writer->save());
  auto reader = context();
  EXPECT_EQ(reader->objectWithID(b->objectID())->objectForKey("mainItem")->objectID(),
            second->objectID());
  EXPECT_EQ(reader->objectWithID(item->objectID())->objectForKey("answer"), nullptr);
}

TEST_F(StoreTest, AFailedSaveKeepsTheChanges) {
  auto writer = context();
  auto a = answer(*writer, "r1", 1);
  // Another connection holds the write lock past the busy time-out? Simpler: break the table.
  {
    // The inner block ends the lease before save() runs, so the connection is given back first. In
    // (**lease), the first star unwraps the result and the second reaches the connection.
    auto lease = store_->acquire();
    ASSERT_TRUE(lease);
    ASSERT_FALSE((**lease)->execute("ALTER TABLE \"Answer\" RENAME TO \"Moved\""));
  }
  // The insert now meets a missing table. The context must keep both its pending changes and the
  // object's inserted state, so that the same save can simply be called again once the cause is
  // gone.
  auto error = writer->save();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, kStoreErrorDomain);
  EXPECT_TRUE(writer->hasChanges());
  EXPECT_TRUE(a->isInserted());
  {
    auto lease = store_->acquire();
    ASSERT_FALSE((**lease)->execute("ALTER TABLE \"Moved\" RENAME TO \"Answer\""));
  }
  EXPECT_FALSE(writer->save());
  // One record and not two: the failed attempt left nothing behind that the retry could double.
  EXPECT_EQ(*context()->countForFetchRequest(FetchRequest("Answer")), 1u);
}

}  // namespace
}  // namespace platform
