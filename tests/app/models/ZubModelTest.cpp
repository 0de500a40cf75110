/*
 * Exercises the model classes against a store opened in a temporary directory, a new one for each
 * test. Most tests insert through one context, save, and look the records up again through a
 * second context on the same store, so that what they read has been through the store. save()
 * returns an error, so a false result means success. Together the tests cover attributes,
 * defaults, relationships, cascading deletes and the fetch helpers.
 */
#include <gtest/gtest.h>

#include "app/models/OneLineFetch.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubByTheWay.h"
#include "app/models/ZubDisplayTextEntity.h"
#include "app/models/ZubEntity.h"
#include "app/models/ZubModel.h"
#include "app/models/ZubProperty.h"
#include "app/models/ZubQuestionEntity.h"
#include "app/models/ZubSubTitle.h"
#include "app/models/ZubTitle.h"
#include "support/TempDir.h"

namespace {

using platform::ManagedObjectContext;
using platform::Predicate;

class ZubModelTest : public testing::Test {
 protected:
  void SetUp() override {
    auto opened = platform::PersistentStore::open(dir_ / "Zub.cd.sqlite", ZubModel::shared());
    ASSERT_TRUE(opened) << opened.error().toString();
    store_ = *opened;
  }
  // Each call gives a separate context with its own objects; the store is all they share.
  std::shared_ptr<ManagedObjectContext> context() { return ManagedObjectContext::create(store_); }

  template <class T>
  static std::shared_ptr<T> insert(const std::shared_ptr<ManagedObjectContext>& moc) {
    // The model decides which class an entity name creates. The cast gives null if that class is
    // not T.
    return std::dynamic_pointer_cast<T>(moc->insertNewObject(T::entityName()));
  }

  // An answer with a main entity, list entities, properties and display texts.
  std::shared_ptr<ZubAnswer> richAnswer(const std::shared_ptr<ManagedObjectContext>& moc,
                                        const std::string& requestID) {
    // Makes 8 BaseEntity records (1 main, 3 list, 1 question, 3 derived), 9 display texts (3
    // titles, 6 subtitles) and 4 properties. The delete test counts on these numbers. Nothing is
    // saved here; the caller does that.
    auto answer = insert<ZubAnswer>(moc);
    answer->setRequestID(requestID);
    auto main = insert<ZubEntity>(moc);
    main->setId("main");
    main->setAnswer(answer);
    // Neither ascending nor descending, so a list sorted by id could not pass for one that keeps
    // insertion order.
    for (const char* id : {"c", "a", "b"}) {
      auto entity = insert<ZubAnswerEntity>(moc);
      entity->setId(std::string(id));
      // Only the to-one side is set. The answer's list is filled through the inverse relationship.
      entity->setAnswer(answer);
      auto title = insert<ZubTitle>(moc);
      title->setText(std::string("title ") + id);
      title->setParentEntity(entity);
      auto derived = insert<ZubDisplayTextEntity>(moc);
      derived->setId(std::string("obid ") + id);
      // Hangs off the title and not the answer, so deleting the answer has to pass through entity
      // and title to reach it.
      derived->setDisplayText(title);
      for (int i = 0; i < 2; ++i) {
        auto subtitle = insert<ZubSubTitle>(moc);
        subtitle->setText("sub " + std::to_string(i));
        subtitle->setParentEntity(entity);
      }
      auto property = insert<ZubProperty>(moc);
      property->setKey(std::string("name"));
      property->setParentEntity(entity);
    }
    auto question = insert<ZubQuestionEntity>(moc);
    question->setId("q");
    question->setAnswer(answer);
    auto property = insert<ZubProperty>(moc);
    property->setKey(std::string("widget"));
    property->setValue(std::string("time"));
    // Belongs to the answer itself, unlike the three "name" properties, which belong to entities.
    property->setAnswer(answer);
    return answer;
  }

  // Declared before the store, so the store is released before its directory goes away.
  testsupport::TempDir dir_;
  std::shared_ptr<platform::PersistentStore> store_;
};

TEST_F(ZubModelTest, RecordsRoundTripThroughTheGeneratedAccessors) {
  auto writer = context();
  auto answer = ZubAnswer::insertInManagedObjectContext(writer);
  ASSERT_TRUE(answer);
  answer->setRequestID(std::string("r1"));
  // The half is exact in a double, so equality can be tested and a lost fraction would show.
  answer->setSent(1700000000.5);
  answer->setTemplate(std::string("answer"));
  answer->setIsFeedbackSentValue(true);
  auto text = ZubTitle::insertInManagedObjectContext(writer);
  text->setLevelValue(-3);
  auto entity = ZubEntity::insertInManagedObjectContext(writer);
  // Each scalar has two getters: the plain one returns an optional, the Value one a bare bool or
  // number.
  EXPECT_FALSE(entity->isProfilableValue());
  EXPECT_EQ(entity->isProfilable(), std::optional<bool>(false));  // the model's default
  ASSERT_FALSE(writer->save());

  auto reader = context();
  // An object ID from one context finds the same record in another once it has been saved.
  auto again = std::dynamic_pointer_cast<ZubAnswer>(reader->objectWithID(answer->objectID()));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->requestID(), "r1");
  EXPECT_EQ(again->sent(), 1700000000.5);
  // Never set, so it reads as empty and not as 0.
  EXPECT_EQ(again->received(), std::nullopt);
  // The getter has a trailing underscore because template is a C++ keyword.
  EXPECT_EQ(again->template_(), "answer");
  EXPECT_TRUE(again->isFeedbackSentValue());
  EXPECT_EQ(
      std::dynamic_pointer_cast<ZubTitle>(reader->objectWithID(text->objectID()))->levelValue(),
      -3);
  ZubAnswerID id = again->objectID();
  EXPECT_EQ(id, answer->objectID());
}

TEST_F(ZubModelTest, EmptyScalarsReadAsNoAndZero) {
  auto moc = context();
  auto text = insert<ZubSubTitle>(moc);
  EXPECT_EQ(text->level(), std::nullopt);
  EXPECT_EQ(text->levelValue(), 0);
  auto answer = insert<ZubAnswer>(moc);
  EXPECT_FALSE(answer->isFeedbackSentValue());
  auto entity = insert<ZubAnswerEntity>(moc);
  // This attribute defaults to false, so it is cleared explicitly to reach the empty state. The
  // level above has no default and starts out empty.
  entity->setIsProfilable(std::nullopt);
  EXPECT_FALSE(entity->isProfilableValue());
}

TEST_F(ZubModelTest, KeyPathsOfScalarAccessorsNameTheirAttribute) {
  // The Value getter is computed from the stored attribute, so a change to "level" also changes
  // "levelValue". A plain attribute such as "text" depends on no other key and gives an empty set.
  EXPECT_EQ(ZubDisplayText::keyPathsForValuesAffectingValueForKey("levelValue"),
            std::set<std::string>{"level"});
  EXPECT_EQ(ZubTitle::keyPathsForValuesAffectingValueForKey("levelValue"),
            std::set<std::string>{"level"});
  EXPECT_EQ(ZubAnswer::keyPathsForValuesAffectingValueForKey("isFeedbackSentValue"),
            std::set<std::string>{"isFeedbackSent"});
  EXPECT_EQ(ZubEntity::keyPathsForValuesAffectingValueForKey("isProfilableValue"),
            std::set<std::string>{"isProfilable"});
  EXPECT_TRUE(ZubDisplayText::keyPathsForValuesAffectingValueForKey("text").empty());
}

TEST_F(ZubModelTest, EntitiesAndClassesFollowTheModel) {
  auto moc = context();
  // A null context yields null from both class helpers.
  ASSERT_EQ(ZubAnswer::insertInManagedObjectContext(nullptr), nullptr);
  EXPECT_EQ(ZubAnswer::entityInManagedObjectContext(nullptr), nullptr);
  const platform::EntityDescription* entity = ZubEntity::entityInManagedObjectContext(moc);
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->name(), "Entity");
  EXPECT_EQ(entity->parent()->name(), "BaseEntity");
  // Adding an entity to the model, or removing one, means changing this number.
  EXPECT_EQ(ZubModel::shared()->entities().size(), 11u);
  // Every kind carries its parent's behaviour and accessors.
  auto title = insert<ZubTitle>(moc);
  // Both pointers refer to one object, so text written through the parent class is read back
  // through the child.
  std::shared_ptr<ZubDisplayText> asDisplayText = title;
  asDisplayText->setText(std::string("t"));
  EXPECT_EQ(title->text(), "t");
  // Inserted by bare name, so the model alone picks the class that the casts then check.
  auto fromStore = moc->insertNewObject("QuestionEntity");
  EXPECT_TRUE(std::dynamic_pointer_cast<ZubBaseEntity>(fromStore));
  EXPECT_TRUE(std::dynamic_pointer_cast<ZubQuestionEntity>(fromStore));
}

TEST_F(ZubModelTest, ListsKeepReplyOrderAndRelationshipsHaveInverses) {
  auto writer = context();
  auto answer = richAnswer(writer, "r1");
  ASSERT_FALSE(writer->save());
  auto reader = context();
  auto again = std::dynamic_pointer_cast<ZubAnswer>(reader->objectWithID(answer->objectID()));
  std::vector<std::string> ids;
  for (const auto& entity : again->answerEntities()) ids.push_back(entity->id().value_or("-"));
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "b"}));
  auto first = again->answerEntities()[0];
  // Compares pointers: within one context, a record is represented by one object.
  EXPECT_EQ(first->answer(), again);
  EXPECT_EQ(first->title()->text(), "title c");
  EXPECT_EQ(first->title()->derivedEntity()->id(), "obid c");
  EXPECT_EQ(first->subtitles().size(), 2u);
  EXPECT_EQ(first->subtitles()[1]->text(), "sub 1");
  EXPECT_EQ(first->properties().size(), 1u);
  EXPECT_EQ(again->mainEntity()->id(), "main");
  EXPECT_EQ(again->questionEntities().size(), 1u);
  EXPECT_EQ(again->properties().size(), 1u);
  EXPECT_TRUE(again->byTheWays().empty());
  EXPECT_EQ(again->answerEntitiesSet().count(), 3u);
}

TEST_F(ZubModelTest, IsExpandedBelongsToOneObject) {
  auto writer = context();
  auto answer = insert<ZubAnswer>(writer);
  EXPECT_FALSE(answer->isExpanded());
  ASSERT_FALSE(writer->save());
  auto main = context();
  auto other = context();
  // Looking the ID up again in the same context gives this same object, flag included. The other
  // context has an object of its own, whose flag is still off.
  auto shown = std::dynamic_pointer_cast<ZubAnswer>(main->objectWithID(answer->objectID()));
  shown->setIsExpanded(true);
  EXPECT_TRUE(
      std::dynamic_pointer_cast<ZubAnswer>(main->objectWithID(answer->objectID()))->isExpanded());
  EXPECT_FALSE(
      std::dynamic_pointer_cast<ZubAnswer>(other->objectWithID(answer->objectID()))->isExpanded());
  // The flag lives on the object and is not a stored attribute, so setting it leaves nothing to
  // save.
  EXPECT_FALSE(main->hasChanges());  // never saved
}

TEST_F(ZubModelTest, DeletingAnAnswerDeletesEverythingThatHangsOffIt) {
  auto writer = context();
  auto answer = richAnswer(writer, "r1");
  auto line = insert<ZubByTheWay>(writer);
  line->setAnswer(answer);
  auto unsolicited = insert<ZubByTheWay>(writer);
  // A second full answer shows that the delete stops at its own tree: of 16 BaseEntity records, 8
  // must remain.
  richAnswer(writer, "r2");
  ASSERT_FALSE(writer->save());

  auto deleter = context();
  // The object is looked up in the deleting context first, because answer belongs to the writer.
  deleter->deleteObject(deleter->objectWithID(answer->objectID()));
  ASSERT_FALSE(deleter->save());

  auto reader = context();
  // The empty braces mean no predicate. Counting a parent entity includes its child entities, so
  // "BaseEntity" covers main, list, question and derived records.
  auto count = [&](const char* entity) { return *countObjectsForEntityName(reader, entity, {}); };
  EXPECT_EQ(count("Answer"), 1u);
  EXPECT_EQ(count("BaseEntity"), 5u + 3u);  // r2: main, 3 list, 1 question, 3 derived
  EXPECT_EQ(count("DisplayText"), 9u);      // r2: 3 titles, 6 subtitles
  // r2's three "name" properties and its one "widget".
  EXPECT_EQ(count("Property"), 4u);
  EXPECT_EQ(count("ByTheWay"), 1u);  // the unsolicited line only
  // Matches records whose relationship is empty, which tells the unsolicited line from one tied to
  // an answer.
  auto left = fetchObjectsForEntityName(reader, "ByTheWay", Predicate::isNull("answer"));
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0]->objectID(), unsolicited->objectID());
}

TEST_F(ZubModelTest, OneLineFetchAndCount) {
  auto writer = context();
  for (const char* id : {"a", "b", "c"}) {
    auto answer = insert<ZubAnswer>(writer);
    answer->setRequestID(std::string(id));
    // Only "b" is left without a sent time, so the isNull count below must be 1 of 3.
    if (std::string(id) != "b") answer->setSent(1.0);
  }
  ASSERT_FALSE(writer->save());
  auto moc = context();
  auto all = fetchObjectsForEntityName(moc, "Answer", std::nullopt);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 3u);
  EXPECT_EQ(*countObjectsForEntityName(moc, "Answer", std::nullopt), 3u);
  auto b =
      fetchObjectsForEntityName(moc, "Answer", Predicate::equalTo("requestID", std::string("b")));
  ASSERT_EQ(b->size(), 1u);
  EXPECT_EQ(std::dynamic_pointer_cast<ZubAnswer>((*b)[0])->requestID(), "b");
  // No match is a success with an empty list, whereas a null context or an unknown entity name
  // gives a failed result.
  EXPECT_TRUE(
      fetchObjectsForEntityName(moc, "Answer", Predicate::equalTo("requestID", std::string("zz")))
          ->empty());
  EXPECT_EQ(*countObjectsForEntityName(moc, "Answer", Predicate::isNull("sent")), 1u);
  EXPECT_FALSE(countObjectsForEntityName(nullptr, "Answer", std::nullopt));
  EXPECT_FALSE(fetchObjectsForEntityName(moc, "Nothing", std::nullopt));
}

}  // namespace
