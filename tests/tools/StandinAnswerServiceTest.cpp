// The stand-in answer service over HTTP: what it accepts, what it refuses, what it answers.
#include <httplib.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "AnswerService.h"
#include "StandinCredentials.h"
#include "StandinServer.h"

namespace {

using nlohmann::json;

// The device description that activity() adds to each request. Both fields are needed: a device
// type without a locale is refused with 400.
const json kDevice = {{"deviceType", "QX7TRM2PLW8NVB"}, {"locale", "en_US"}};

class StandinAnswerServiceTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start()); }

  // A status of 0 means that no HTTP reply came at all, so a failed connection shows up as a wrong
  // status in the calling test.
  struct Answer {
    int status = 0;
    json body;
  };
  // Passing std::nullopt as the target leaves the X-Tnx-Target header out altogether, which is not
  // the same as sending it empty.
  Answer post(const std::optional<std::string>& target, const std::string& body,
              const std::string& contentType = "application/x-tnx-json-1.1") {
    httplib::Client client("127.0.0.1", server_.port());
    client.set_read_timeout(30);
    httplib::Headers headers;
    if (target) headers.emplace("X-Tnx-Target", *target);
    auto result = client.Post("/app-service/", headers, body, contentType);
    if (!result) return {};
    // The `false` turns exceptions off: a body that is no JSON becomes a discarded value, on which
    // contains("error") is false, so the test fails with a message instead of throwing.
    return {result->status, json::parse(result->body, nullptr, false)};
  }
  // Takes the parameters by value, so the device description goes into a copy and the caller's
  // object, such as `query` below, stays as it was.
  Answer activity(const std::string& name, json parameters = json::object()) {
    parameters["deviceType"] = kDevice;
    return post("ZubVordaService." + name, parameters.dump());
  }

  // Comes before service_, which keeps to this server: the service is then destroyed first.
  standin::StandinServer server_;
  standin::AnswerService service_{server_};
};

TEST_F(StandinAnswerServiceTest, MalformedRequestsAreRefused) {
  struct Case {
    const char* name;
    std::optional<std::string> target;
    std::string body;
    std::string contentType;
    int status;
  };
  // Enough for Configuration, so the cases that use it are refused for their target, content type
  // or activity name and not for their body.
  const std::string good = json{{"deviceType", kDevice}}.dump();
  const std::vector<Case> cases = {
      {"no target", std::nullopt, good, "application/x-tnx-json-1.1", 400},
      {"target of another service", "OtherService.Configuration", good,
       "application/x-tnx-json-1.1", 400},
      {"plain JSON content type", "ZubVordaService.Configuration", good, "application/json", 400},
      {"body is no JSON", "ZubVordaService.Configuration", "{", "application/x-tnx-json-1.1", 400},
      {"no device description", "ZubVordaService.Configuration", "{}", "application/x-tnx-json-1.1",
       400},
      {"device type without locale", "ZubVordaService.Configuration",
       json{{"deviceType", {{"deviceType", "X"}}}}.dump(), "application/x-tnx-json-1.1", 400},
      {"unknown activity", "ZubVordaService.Weather", good, "application/x-tnx-json-1.1", 404},
      {"question without inputTexts", "ZubVordaService.AnswerQuery",
       json{{"deviceType", kDevice}, {"requestId", "R1"}, {"query", json::object()}}.dump(),
       "application/x-tnx-json-1.1", 400},
      {"feedback without a verdict", "ZubVordaService.Feedback",
       json{{"deviceType", kDevice}, {"requestId", "R1"}}.dump(), "application/x-tnx-json-1.1",
       400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = post(c.target, c.body, c.contentType);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_TRUE(answer.body.contains("error")) << answer.body.dump();
  }
  // Refused requests are recorded too, even those without a usable target or body.
  EXPECT_EQ(service_.requests().size(), cases.size());
}

TEST_F(StandinAnswerServiceTest, EachActivityAnswersFromItsFixture) {
  Answer configuration = activity("Configuration");
  ASSERT_EQ(configuration.status, 200);
  // The address is compared with the running server's own URL, as the port is known only once it
  // has started.
  EXPECT_EQ(configuration.body["asrEndpoint"], server_.url("/speech"));
  EXPECT_GT(configuration.body["timeout"].get<int>(), 0);

  Answer whatsNew = activity("WhatsNew");
  ASSERT_EQ(whatsNew.status, 200);
  EXPECT_GT(whatsNew.body["version"].get<int>(), 0);
  EXPECT_FALSE(whatsNew.body["text"].get<std::string>().empty());
  EXPECT_TRUE(whatsNew.body["showWhatsNew"].is_boolean());

  Answer help = activity("TutorialQuesions");
  ASSERT_EQ(help.status, 200);
  ASSERT_FALSE(help.body["categories"].empty());
  for (const auto& category : help.body["categories"]) {
    EXPECT_TRUE(category["title"].is_string());
    EXPECT_FALSE(category["questions"].empty());
    // Every example question of the help document gets a real answer.
    for (const auto& question : category["questions"]) {
      // Asks the service directly rather than over HTTP, so these questions do not add to the five
      // requests counted at the end.
      json reply = service_.replyForQuestions({question.get<std::string>()});
      EXPECT_NE(reply["answer"]["template"], "not-understood") << question;
    }
  }

  EXPECT_EQ(activity("Feedback", {{"isGoodFeedback", false}, {"requestId", "R1"}}).status, 200);

  // The first text is misheard and has the higher confidence (80 against 70); only the second
  // spells the name properly. The expected answer is still Ada Lovelace, so a bad first guess must
  // not end the search.
  json query = {{"requestId", "R-42"},
                {"query",
                 {{"inputType", "SPEECH"},
                  {"inputTexts",
                   {{{"text", "who is adda love lace"}, {"confidence", 80}},
                    {{"text", "Who is Ada Lovelace"}, {"confidence", 70}}}}}},
                {"history", json::array()}};
  Answer answer = activity("AnswerQuery", query);
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body["requestId"], "R-42");
  EXPECT_EQ(answer.body["answer"]["mainEntity"]["obid"], "[ada_lovelace]");
  // Compares the whole object, so a field added to or missing from ttsParameters fails the test as
  // surely as a wrong value.
  EXPECT_EQ(answer.body["ttsParameters"], json({{"endpoint", server_.url("/")},
                                                {"accessId", standin::kTtsAccessId},
                                                {"region", standin::kTtsRegion},
                                                {"key", standin::kTtsSigningKeyHex},
                                                {"date", standin::kTtsDate},
                                                {"voice", standin::kTtsVoice}}));

  auto requests = service_.requests();
  // Configuration, WhatsNew, TutorialQuesions, Feedback and AnswerQuery, in the order sent, which
  // puts the question at index 4.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[4].activity, "AnswerQuery");
  EXPECT_EQ(requests[4].header("Content-Type"), "application/x-tnx-json-1.1");
}

TEST_F(StandinAnswerServiceTest, PicturesOfTheRepliesAreServed) {
  httplib::Client client("127.0.0.1", server_.port());
  auto picture = client.Get("/images/eiffel_tower.png");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
  ASSERT_GT(picture->body.size(), 8u);
  // These eight bytes are the signature that opens every PNG file, so the body is a real picture
  // and not just labelled as one. The size check above keeps a short body from being compared.
  EXPECT_EQ(picture->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

}  // namespace
