// Every canned reply of the stand-in answer service, taken through the real store manager and
// population: the demo and the end-to-end tests rely on them being valid answers.
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "AnswerService.h"
#include "AnswersTestSupport.h"
#include "StandinServer.h"
#include "app/ZubFilterNulls.h"
#include "app/models/OneLineFetch.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubByTheWay.h"
#include "app/models/ZubEntity.h"
#include "app/models/ZubQuestionEntity.h"
#include "app/models/ZubReplyValues.h"
#include "app/store/ZubPersistantStoreManager.h"
#include "app/tts/ZubTextToSpeechManager.h"
#include "platform/StringTable.h"

namespace {

using nlohmann::json;

class StandinAnswerRepliesTest : public answerstest::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    ZubMetricsManager::setSharedInstance(std::make_shared<answerstest::RecordingMetricsManager>());
    manager_ = ZubPersistantStoreManager::create(store_);
    ASSERT_TRUE(server_.start());
  }
  // The order matters: the storage queue finishes its work while the manager, the metrics instance
  // and the store still exist, and these are then let go one after the other.
  void TearDown() override {
    manager_->storageQueue()->waitUntilIdle();
    manager_.reset();
    ZubMetricsManager::setSharedInstance(nullptr);
    StoreFixture::TearDown();
  }
  // Stores `reply` under `requestId` as the store manager does on the storage queue.
  std::shared_ptr<ZubAnswer> store(json reply, const std::string& requestId) {
    // Edits the reply in place. The parameter is a copy, so the caller's reply keeps its nulls and
    // can still be compared with what was stored.
    ZubFilterNulls(reply);
    const json* answer = ZubReplyValues::object(reply, "answer");
    EXPECT_NE(answer, nullptr);
    if (answer == nullptr) return nullptr;
    // Runs on the storage queue and waits, so the fetch below sees the finished work. A reply
    // without "byTheWay" skips that step, and one without "ttsParameters" passes null on.
    manager_->storageQueue()->sync([&] {
      manager_->storeAnswerFromDictionary(*answer, requestId, nullptr);
      if (const json* btw = ZubReplyValues::object(reply, "byTheWay")) {
        manager_->storeByTheWayFromDictionary(*btw);
      }
      manager_->setupTTSFromDictionary(ZubReplyValues::object(reply, "ttsParameters"));
    });
    // A fresh context reads what reached the store. It is kept in reader_ because the returned
    // answer needs it to get at its entities after this function ends.
    reader_ = context();
    auto found = fetchObjectsForEntityName(reader_, ZubAnswer::entityName(),
                                           platform::Predicate::equalTo("requestID", requestId));
    if (!found || found->size() != 1) return nullptr;
    return std::dynamic_pointer_cast<ZubAnswer>((*found)[0]);
  }

  standin::StandinServer server_;
  standin::AnswerService service_{server_};
  std::shared_ptr<ZubPersistantStoreManager> manager_;
  std::shared_ptr<platform::ManagedObjectContext> reader_;
};

// Sends the fixtures one by one through store() and checks each answer against the JSON it came
// from. Along the way it collects the templates, widgets and entity features it met; the checks
// after the loop then require that the fixtures together cover them.
TEST_F(StandinAnswerRepliesTest, EveryCannedReplyPopulatesAnAnswer) {
  std::set<std::string> templates;
  std::set<ZubWidgetType> widgets;
  bool bucket = false, image = false, coordinates = false, listWithoutImages = false;
  int index = 0;
  auto files = standin::AnswerService::replyFiles();
  ASSERT_GE(files.size(), 10u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::optional<json> reply = service_.fixture(file);
    ASSERT_TRUE(reply && reply->is_object()) << "the fixture parses as a JSON object";
    (*reply)["ttsParameters"] = service_.ttsParameters();
    // A new id for each file ("R0", "R1" and so on) keeps the answers apart in the shared store,
    // where store() expects to find exactly one for its id.
    std::string requestId = "R" + std::to_string(index++);
    auto answer = store(*reply, requestId);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->template_());
    templates.insert(*answer->template_());
    EXPECT_FALSE(answer->displayAnswer().value_or("").empty());
    EXPECT_FALSE(answer->speechText().empty());
    widgets.insert(answer->widget());

    // This is the reply as the fixture has it, before null filtering. A "mainEntity" of null would
    // count as contained here but be missing from the answer, and the comparison below would fail.
    const json& sent = (*reply)["answer"];
    // Equal counts mean that no listed entity was dropped on the way into the store.
    EXPECT_EQ(answer->answerEntities().size(), sent.value("answerEntities", json::array()).size())
        << "every listed entity has an id";
    EXPECT_EQ(answer->questionEntities().size(),
              sent.value("questionEntities", json::array()).size());
    EXPECT_EQ(static_cast<bool>(answer->mainEntity()), sent.contains("mainEntity"));
    bool anyImage = false;
    for (const auto& entity : answer->answerEntities()) {
      if (entity->propertyNamed("bucket")) bucket = true;
      if (!entity->imageURL().value_or("").empty()) anyImage = true;
      if (entity->latitude() && entity->longitude()) coordinates = true;
      EXPECT_TRUE(entity->title()) << "a list row has a title";
    }
    image = image || anyImage;
    // Notes that some fixture has a list in which no row has a picture. An answer without any
    // entities does not count as such a list.
    if (!answer->answerEntities().empty() && !anyImage) listWithoutImages = true;
    if (answer->widget() == ZubWidgetTime) {
      auto main = answer->mainEntity();
      EXPECT_TRUE(main->propertyNamed("hour") && main->propertyNamed("minute") &&
                  main->propertyNamed("am_pm"));
    }
    if (answer->widget() == ZubWidgetPerson) {
      EXPECT_TRUE(answer->mainEntity()->propertyNamed("widgetTitle"));
    }
  }
  // Exact sets, so this fails both when a template or widget loses its last fixture and when a
  // fixture brings in a new one that is not listed here.
  EXPECT_EQ(templates, (std::set<std::string>{"answer", "answer-nospeech", "image-list", "true",
                                              "false", "understood", "not-understood"}));
  EXPECT_EQ(widgets, (std::set<ZubWidgetType>{ZubWidgetNone, ZubWidgetTime, ZubWidgetPerson,
                                              ZubWidgetLocal}));
  EXPECT_TRUE(bucket);
  EXPECT_TRUE(image);
  EXPECT_TRUE(coordinates);
  EXPECT_TRUE(listWithoutImages);

  // The store is kept through the whole loop, so these are the lines of all fixtures together.
  auto lines = all<ZubByTheWay>(context());
  ASSERT_EQ(lines.size(), 2u) << "one line with a question, one with a link";
  for (const auto& line : lines) {
    EXPECT_FALSE(line->text().value_or("").empty());
    EXPECT_TRUE(line->question() || line->url());
  }

  auto tts = ZubTextToSpeechManager::sharedInstance();
  EXPECT_TRUE(tts->canSpeak());
  ASSERT_TRUE(tts->TTSEndpoint());
  EXPECT_EQ(tts->TTSEndpoint()->absoluteString(), server_.url("/"));
}

// Asks each canned question with spaces around it and a question mark behind it, to show that
// matching ignores them, while "inputText" echoes the text exactly as it was sent.
TEST_F(StandinAnswerRepliesTest, CannedQuestionsFindTheirRepliesAndAnythingElseIsNotUnderstood) {
  auto questions = standin::AnswerService::cannedQuestions();
  ASSERT_FALSE(questions.empty());
  for (const auto& [question, file] : questions) {
    SCOPED_TRACE(question);
    json reply = service_.replyForQuestions({"  " + question + "?  "});
    json answer = reply["answer"];
    EXPECT_EQ(answer["inputText"], "  " + question + "?  ");
    // The echo is the one difference allowed between the reply and its fixture, so it is taken out
    // before the two are compared.
    answer.erase("inputText");
    EXPECT_EQ(answer, (*service_.fixture(file))["answer"]);
    EXPECT_EQ(reply["ttsParameters"], service_.ttsParameters());
  }
  json unknown = service_.replyForQuestions({"what is the airspeed of an unladen swallow"});
  EXPECT_EQ(unknown["answer"]["template"], "not-understood");
  // A later recognition alternative may match where the first did not.
  json spoken = service_.replyForQuestions({"who is adda love lace", "WHO IS ADA LOVELACE"});
  EXPECT_EQ(spoken["answer"]["mainEntity"]["obid"], "[ada_lovelace]");
}

// The rating buttons ask the string table's feedback texts as questions: each gets a short
// thanks, not "Sorry, I don't know".
TEST_F(StandinAnswerRepliesTest, TheRatingButtonsQuestionsAreThanked) {
  for (const char* key : {"GOOD_FEEDBACK", "BAD_FEEDBACK"}) {
    const std::string question = platform::StringTable::localizedString(key);
    SCOPED_TRACE(question);
    // A missing text would come back as the key itself, and the service would then be asked
    // "GOOD_FEEDBACK" instead of a real question.
    ASSERT_NE(question, key) << "the string table has no text for it";
    json answer = service_.replyForQuestions({question})["answer"];
    EXPECT_EQ(answer["template"], "answer");
    EXPECT_NE(answer["spokenAnswerText"].get<std::string>().find("Thanks"), std::string::npos);
  }
}

}  // namespace
