/*
 * Feeds JSON replies into store records and checks what can be read back, from a full reply down
 * to wrong types, nulls and missing ids. Tests of whole answers go through populated(), which
 * strips nulls, fills an answer, saves it and returns the object found through a second context,
 * so they see stored data. Narrower tests insert one record and fill it directly. In both, a
 * record is inserted and given its starting values or parent before the populate call, and a save
 * comes before another context reads.
 */
#include <gtest/gtest.h>

#include "AnswersTestSupport.h"
#include "app/ZubFilterNulls.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubByTheWay.h"
#include "app/models/ZubDisplayTextEntity.h"
#include "app/models/ZubEntity.h"
#include "app/models/ZubProperty.h"
#include "app/models/ZubQuestionEntity.h"
#include "app/models/ZubSubTitle.h"
#include "app/models/ZubTitle.h"

namespace {

using nlohmann::json;

class ZubPopulationTest : public answerstest::StoreFixture {
 protected:
  // Populates a new answer from `reply` (nulls removed first, as the store manager does), saves,
  // and reads it back in a fresh context.
  std::shared_ptr<ZubAnswer> populated(json reply) {
    // The parameter is a copy, so stripping nulls here leaves a shared constant such as
    // kFullAnswer whole.
    ZubFilterNulls(reply);
    auto writer = context();
    auto answer = insert<ZubAnswer>(writer);
    // A reply without allowFeedback leaves this flag as it was, so it gets a known start value
    // before population.
    answer->setIsFeedbackSentValue(false);
    answer->populateFromAnswerDictionary(reply);
    // save() gives something that tests true on failure, hence EXPECT_FALSE. It has to run before
    // the second context is opened, so that the lookup below meets stored data rather than pending
    // changes.
    EXPECT_FALSE(writer->save());
    reader_ = context();
    // The lookup goes by object id because the writer's own object would show the values just set,
    // whether or not they were stored. The cast yields null for an object of another type.
    return std::dynamic_pointer_cast<ZubAnswer>(reader_->objectWithID(answer->objectID()));
  }
  // Context of the latest populated() call, kept so that a test can count records in the same
  // context its answer came from. The next call replaces it.
  std::shared_ptr<platform::ManagedObjectContext> reader_;
};

// Parsed during static initialisation, so malformed JSON here would end the whole test program
// before a single test runs. The list entities deliberately have no image while the main entity
// and q1 do, which shows that only the list's own images count for the list layouts. Adding an
// image, a property or a title obid changes the expected layouts or record counts below.
const json kFullAnswer = json::parse(R"({
  "fullAnswerText": "<b>Three</b> films",
  "listIntroductionText": "Here they are:",
  "spokenAnswerText": "Three films",
  "spokenAnswerSSML": "<speak>Three films</speak>",
  "allowFeedback": true,
  "mainEntity": {
    "obid": "m1",
    "image": {"value": "https://img/m.png", "source": "Pics", "sourceUrl": "https://pics"},
    "layout": "image-right",
    "title": {"text": "Main", "url": "https://main", "obid": "t1", "level": 2},
    "subTitles": [{"text": "first"}, {"text": "second", "level": 70000}],
    "properties": {"widget": [{"value": "local"}], "display_hint": [{"value": "map"}],
                   "name": [{"value": "A"}, {"value": "B", "obid": "o", "source": "s",
                                            "sourceUrl": "u"}],
                   "empty": [{"source": "only"}]}
  },
  "answerEntities": [
    {"obid": "a1", "layout": "image-right", "title": {"text": "One"}},
    {"obid": "", "title": {"text": "skipped"}},
    {"title": {"text": "no obid"}},
    {"obid": "a2", "layout": "image-right"},
    {"obid": "a3"}
  ],
  "questionEntities": [{"obid": "q1", "image": {"value": "https://img/q.png"}},
                       {"obid": "q2", "layout": "image-right"}],
  "properties": {"widget": [{"value": "time"}], "bucket": [{"obid": "b1"}]},
  "inputText": "ignored by population",
  "template": "ignored by population"
})");

// Follows one reply through each kind of record: answer texts, main entity with title, subtitles
// and properties, list entities, question entities, and finally the total record counts.
TEST_F(ZubPopulationTest, FillsTheAnswerAndEveryRecordOfTheReply) {
  auto answer = populated(kFullAnswer);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->displayAnswer(), "<b>Three</b> films");
  EXPECT_EQ(answer->displayListIntroduction(), "Here they are:");
  EXPECT_EQ(answer->spokenAnswer(), "Three films");
  EXPECT_EQ(answer->spokenAnswerSSML(), "<speak>Three films</speak>");
  EXPECT_FALSE(answer->isFeedbackSentValue());
  // The reply does carry inputText and template, so a missing value here proves that population
  // leaves both alone.
  EXPECT_EQ(answer->inputText(), std::nullopt);
  EXPECT_EQ(answer->template_(), std::nullopt);

  auto main = answer->mainEntity();
  ASSERT_TRUE(main);
  EXPECT_EQ(main->id(), "m1");
  EXPECT_EQ(main->imageURL(), "https://img/m.png");
  EXPECT_EQ(main->imageSource(), "Pics");
  EXPECT_EQ(main->imageSourceURL(), "https://pics");
  EXPECT_EQ(main->layout(), "image-right");
  auto title = main->title();
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), "Main");
  EXPECT_EQ(title->link(), "https://main");
  EXPECT_EQ(title->obid(), "t1");
  EXPECT_EQ(title->levelValue(), 2);
  // A title with an obid gets a linked entity whose id is that obid; the first subtitle below has
  // no obid and so no such entity.
  ASSERT_TRUE(title->derivedEntity());
  EXPECT_EQ(title->derivedEntity()->id(), "t1");
  auto subtitles = main->subtitles();
  ASSERT_EQ(subtitles.size(), 2u);
  EXPECT_EQ(subtitles[0]->text(), "first");
  // A missing level reads as 0, not as an absent value.
  EXPECT_EQ(subtitles[0]->levelValue(), 0);
  EXPECT_FALSE(subtitles[0]->derivedEntity());
  EXPECT_EQ(subtitles[1]->text(), "second");
  // 70000 does not fit in 16 bits: 70000 - 65536 = 4464 is what remains. The cast spells out the
  // same wrap for the expected value.
  EXPECT_EQ(subtitles[1]->levelValue(), static_cast<int16_t>(70000));  // kept in 16 bits
  EXPECT_EQ(main->propertyNamed("widget"), "local");
  EXPECT_EQ(main->displayHint(), "map");
  EXPECT_EQ(main->propertyNamed("empty"), std::nullopt);  // neither value nor obid: no record
  // Two values under one key give two records. propertyNamed() returns a single value, so the loop
  // walks all properties, and it finds "B" by value to avoid relying on their order.
  int names = 0;
  for (const auto& property : main->properties()) {
    if (property->key() != "name") continue;
    ++names;
    if (property->value() == "B") {
      EXPECT_EQ(property->obid(), "o");
      EXPECT_EQ(property->source(), "s");
      EXPECT_EQ(property->sourceURL(), "u");
    }
    // A property of an entity hangs on that entity alone and has no direct link to the answer. The
    // answer's own properties are the mirror case, checked further down through parentEntity().
    EXPECT_FALSE(property->answer());
  }
  EXPECT_EQ(names, 2);

  // Entities without a non-empty obid are skipped; the rest keep reply order. None has an
  // image, so every list layout becomes "no-image".
  auto list = answer->answerEntities();
  // Five entries go in and three come out: the one with an empty obid and the one with no obid are
  // dropped.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->id(), "a1");
  EXPECT_EQ(list[1]->id(), "a2");
  EXPECT_EQ(list[2]->id(), "a3");
  for (const auto& entity : list) EXPECT_EQ(entity->layout(), "no-image");
  EXPECT_EQ(list[0]->title()->text(), "One");

  // The no-image rule touches neither the main entity nor the question entities.
  auto questions = answer->questionEntities();
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0]->imageURL(), "https://img/q.png");
  EXPECT_EQ(questions[1]->layout(), "image-right");

  EXPECT_EQ(answer->propertyNamed("widget"), "time");
  EXPECT_EQ(answer->propertyNamed("bucket"), std::nullopt);  // obid only: a record, no value
  EXPECT_EQ(answer->properties().size(), 2u);
  for (const auto& property : answer->properties()) EXPECT_FALSE(property->parentEntity());

  // Only the main title has an obid, so it alone produces a display text entity.
  EXPECT_EQ(all<ZubDisplayTextEntity>(reader_).size(), 1u);
  // Four records belong to the main entity (widget, display_hint and two for name) and two to the
  // answer (widget and bucket). The "empty" entry, with just a source, adds none.
  EXPECT_EQ(all<ZubProperty>(reader_).size(), 6u);
}

// The rule looks at the list as a whole: the image on "b" is enough for "a" to keep its image
// layout, and "c", which came without a layout, is not given one.
TEST_F(ZubPopulationTest, OneListImageKeepsEveryLayout) {
  auto answer = populated(json::parse(R"({"answerEntities": [
      {"obid": "a", "layout": "image-right"},
      {"obid": "b", "layout": "wide", "image": {"value": "https://img/b.png"}},
      {"obid": "c"}]})"));
  auto list = answer->answerEntities();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->layout(), "image-right");
  EXPECT_EQ(list[1]->layout(), "wide");
  EXPECT_EQ(list[2]->layout(), std::nullopt);
}

// Feedback that is refused sets the sent flag, which hides the rating. Permission never clears the
// flag: a true start value stays true even with allowFeedback true. The number 0 counts as false,
// while the string "false" is ignored.
TEST_F(ZubPopulationTest, AllowFeedbackDecidesWhetherRatingIsHidden) {
  struct Case {
    const char* reply;
    bool before;
    bool after;
  } cases[] = {
      {R"({"allowFeedback": false})", false, true},
      {R"({"allowFeedback": true})", false, false},
      {R"({})", false, false},
      {R"({"allowFeedback": true})", true, true},
      {R"({"allowFeedback": "false"})", false, false},  // wrong type: as if absent
      {R"({"allowFeedback": null})", false, false},
      {R"({"allowFeedback": 0})", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    auto moc = context();
    auto answer = insert<ZubAnswer>(moc);
    answer->setIsFeedbackSentValue(c.before);
    json reply = json::parse(c.reply);
    // Removes the null in the row that has one, so that row reaches population in the same form as
    // the empty reply.
    ZubFilterNulls(reply);
    answer->populateFromAnswerDictionary(reply);
    EXPECT_EQ(answer->isFeedbackSentValue(), c.after);
  }
}

// The id must be a non-empty string. The number 7 is not converted, and the layout beside it does
// not save the entity from being dropped.
TEST_F(ZubPopulationTest, MainEntityNeedsAnObid) {
  struct Case {
    const char* reply;
    bool stored;
  } cases[] = {
      {R"({"mainEntity": {}})", false},
      {R"({"mainEntity": null})", false},
      {R"({"mainEntity": {"obid": ""}})", false},
      {R"({"mainEntity": {"obid": 7, "layout": "x"}})", false},
      {R"({"mainEntity": "m"})", false},
      {R"({"mainEntity": {"obid": "m"}})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    auto answer = populated(json::parse(c.reply));
    auto main = answer->mainEntity();
    EXPECT_EQ(static_cast<bool>(main), c.stored);
    if (main) {
      EXPECT_EQ(main->id(), "m");
      EXPECT_EQ(main->layout(), std::nullopt);
      EXPECT_FALSE(main->title());
      EXPECT_TRUE(main->properties().empty());
    }
  }
}

// A bad value costs only itself, not the record around it, as long as the obid is usable.
// Containers of the wrong kind, such as an object for questionEntities or a list for properties,
// read as empty.
TEST_F(ZubPopulationTest, WrongTypedAndNullValuesReadAsMissing) {
  auto answer = populated(json::parse(R"({
    "fullAnswerText": 12, "spokenAnswerText": null, "listIntroductionText": ["x"],
    "answerEntities": [null, 5, "a", {"obid": "a1", "layout": 3, "image": "https://img",
                                       "title": "text", "subTitles": {"text": "x"},
                                       "properties": {"k": "v", "n": [null, 1, {"value": 2}]}},
                       {"obid": "a2", "image": {"value": 9, "source": "S"},
                        "title": {"text": null, "level": "3", "obid": null},
                        "subTitles": [null, {"text": "sub", "level": 2.9}, "x"]}],
    "questionEntities": {"obid": "q"},
    "properties": [{"value": "x"}]
  })"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->displayAnswer(), std::nullopt);
  EXPECT_EQ(answer->spokenAnswer(), std::nullopt);
  EXPECT_EQ(answer->displayListIntroduction(), std::nullopt);
  auto list = answer->answerEntities();
  // The null, the number and the string in the list are passed over, leaving the two objects with
  // an obid.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->id(), "a1");
  EXPECT_FALSE(list[0]->title());
  EXPECT_TRUE(list[0]->subtitles().empty());
  // "k" holds a string where a list is needed, and the only object under "n" has a numeric value
  // and no obid, so neither gives a record.
  EXPECT_TRUE(list[0]->properties().empty());
  // Neither entity has a usable image address, since one image is a bare string and the other has
  // a numeric value. The list therefore counts as having no images, and the unusable layout 3 is
  // replaced too.
  EXPECT_EQ(list[0]->layout(), "no-image");
  EXPECT_EQ(list[1]->imageURL(), std::nullopt);
  EXPECT_EQ(list[1]->imageSource(), "S");
  auto title = list[1]->title();
  ASSERT_TRUE(title);  // an object title gives a record even with nothing usable in it
  EXPECT_EQ(title->text(), std::nullopt);
  // The level came as the string "3", which is not converted to a number.
  EXPECT_EQ(title->levelValue(), 0);
  EXPECT_FALSE(title->derivedEntity());
  auto subtitles = list[1]->subtitles();
  ASSERT_EQ(subtitles.size(), 1u);
  // A fractional level is cut, not rounded: 2.9 becomes 2.
  EXPECT_EQ(subtitles[0]->levelValue(), 2);
  EXPECT_TRUE(answer->questionEntities().empty());
  EXPECT_TRUE(answer->properties().empty());
}

// What counts here is that obid is present, not that it has content. This differs from the main,
// list and question entities, where an empty obid means no record.
TEST_F(ZubPopulationTest, DisplayTextObidMakesItsEntityEvenWhenEmpty) {
  auto moc = context();
  struct Case {
    const char* text;
    bool entity;
  } cases[] = {{R"({"obid": ""})", true}, {R"({"obid": "e"})", true}, {R"({"text": "t"})", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto line = insert<ZubTitle>(moc);
    line->populateFromResultDictionary(json::parse(c.text));
    auto derived = line->derivedEntity();
    EXPECT_EQ(static_cast<bool>(derived), c.entity);
    if (derived) {
      EXPECT_EQ(derived->id(), line->obid());
    }
  }
  auto empty = insert<ZubTitle>(moc);
  empty->populateFromResultDictionary(json::object());
  EXPECT_EQ(empty->text(), std::nullopt);
  EXPECT_EQ(empty->levelValue(), 0);
}

// An empty text falls back to the question just like a missing one. With a numeric text and no
// question there is nothing to fall back to, so the text stays absent. The key "link" fills url().
TEST_F(ZubPopulationTest, ByTheWayTextFallsBackToTheQuestion) {
  struct Case {
    const char* line;
    std::optional<std::string> text, url, question;
  } cases[] = {
      {R"({"question": "Who?"})", "Who?", std::nullopt, "Who?"},
      {R"({"text": "", "question": "Who?", "link": "zub://x"})", "Who?", "zub://x", "Who?"},
      {R"({"text": "Also", "question": "Who?"})", "Also", std::nullopt, "Who?"},
      {R"({"text": 4, "link": 5})", std::nullopt, std::nullopt, std::nullopt},
  };
  auto moc = context();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto line = insert<ZubByTheWay>(moc);
    line->populateFromResultDictionary(json::parse(c.line));
    EXPECT_EQ(line->text(), c.text);
    EXPECT_EQ(line->url(), c.url);
    EXPECT_EQ(line->question(), c.question);
    EXPECT_FALSE(line->answer());
  }
}

// An empty value still counts as a value, so {"value": ""} is kept and only the entry with a lone
// source disappears.
TEST_F(ZubPopulationTest, PropertyWithoutValueOrObidIsNeverStored) {
  auto writer = context();
  auto entity = insert<ZubEntity>(writer);
  for (const char* text : {R"({"source": "s"})", R"({"value": ""})", R"({"obid": "o"})"}) {
    auto property = insert<ZubProperty>(writer);
    property->setParentEntity(entity);
    property->populateFromAnswerDictionary(json::parse(text), "k");
  }
  ASSERT_FALSE(writer->save());
  // Counted through a new context after the save, so the result reflects the store and not the
  // writer's objects.
  auto stored = all<ZubProperty>(context());
  ASSERT_EQ(stored.size(), 2u);
  for (const auto& property : stored) EXPECT_EQ(property->key(), "k");
}

}  // namespace
