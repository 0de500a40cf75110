#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "FilmPages.h"
#include "StandinServer.h"

namespace standin {

// The stand-in answer service: the application endpoint (POST, "application/x-tnx-json-1.1",
// the activity named by "X-Tnx-Target" = "ZubVordaService.<activity>") answering
// "Configuration", "AnswerQuery", "Feedback", "TutorialQuesions" and "WhatsNew" from the
// fixture files built into the program (fixtures/answers). A question is matched on its text
// (any of its input texts; case, surrounding blanks and closing punctuation do not matter)
// against a table of canned replies; anything else gets the "not-understood" reply. Every answer
// reply carries "ttsParameters" for the stand-in text-to-speech service on the same server
// (StandinCredentials.h), and the configuration points the speech service at `speechPath`.
// Pictures named in the replies are served from "/images/", and the web pages a list answer links
// to from FilmPages::kPath. A request that is not well formed gets 400 with {"error": ...}; an
// unknown activity 404. Any thread.
//
//   standin::StandinServer server;
//   standin::AnswerService answers(server);
//   server.start();
//   std::string endpoint = server.url(standin::AnswerService::kPath);
class AnswerService {
 public:
  static constexpr const char* kPath = "/app-service/";
  static constexpr const char* kImagesPath = "/images/";
  static constexpr const char* kContentType = "application/x-tnx-json-1.1";
  static constexpr const char* kTargetPrefix = "ZubVordaService.";

  // A request as received.
  struct Received {
    std::string activity;  // empty when the target header was missing or malformed
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int status = 0;  // of the answer sent

    std::string header(const std::string& name) const;
  };

  // Registers the routes on `server`; `speechPath` is where the speech service listens.
  explicit AnswerService(StandinServer& server, std::string path = kPath,
                         std::string speechPath = "/speech");

  // The reply envelope (without "requestId") for a question's texts, placeholders resolved
  // against the server's URL; the not-understood reply when none matches.
  nlohmann::json replyForQuestions(const std::vector<std::string>& texts) const;
  // The questions of the table, each with the name of its reply file.
  static std::vector<std::pair<std::string, std::string>> cannedQuestions();
  // The names of the answer reply files (the table's and the not-understood one).
  static std::vector<std::string> replyFiles();
  // A fixture file as JSON with placeholders resolved; nothing when it is unknown.
  std::optional<nlohmann::json> fixture(const std::string& name) const;
  // The "ttsParameters" object every answer reply carries.
  nlohmann::json ttsParameters() const;

  std::vector<Received> requests() const;
  bool waitForRequests(size_t count, double limitSeconds) const;
  void clear();

 private:
  struct Answer {
    int status = 200;
    nlohmann::json body;
  };
  Answer answer(const std::string& activity, const nlohmann::json& request) const;
  // Replaces the placeholders in every string of `value`.
  nlohmann::json resolve(nlohmann::json value) const;

  StandinServer& server_;
  FilmPages filmPages_;
  std::string path_;
  std::string speechPath_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Received> received_;
};

}  // namespace standin
