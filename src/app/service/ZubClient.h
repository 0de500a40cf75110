#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/metrics/ZubInstallIdentifier.h"
#include "app/service/ZubClientNotifications.h"
#include "app/service/ZubQueryMetricEvent.h"
#include "app/service/ZubVordaClient.h"
#include "app/service/ZubVordaClientDelegate.h"
#include "metrics/ZORMetricEvent.h"
#include "speech/KFInterpretation.h"
#include "ui/Accessibility.h"

namespace platform {
class Keychain;
class ManagedObjectContext;
}  // namespace platform

// How a question was asked; its "inputType" on the wire.
enum ZubQueryType : int {
  ZubQueryTypeText = 1,      // "TEXT": typed, and the text sent after a rating
  ZubQueryTypeSpeech = 2,    // "SPEECH": recognised speech
  ZubQueryTypeBTW = 6,       // "BTW": by-the-way buttons and "zub" URLs
  ZubQueryTypeTutorial = 11  // "TUTORIAL": example questions of the help screen
};

// The question client: turns a question into an "AnswerQuery" request (with the recognition
// alternatives, the device location and the entity ids of the five newest answers), and the
// service's reply or failure into ZubClientMessageNotification. It owns the request ids that tie
// a question's speech request, answer query, stored record and metrics together, keeps one
// "ZubQuery" metric event per question, and answers the local command "::which server::" itself.
// A question is kept only until its event is recorded: by the store manager after the reply, by
// this client at once for a failed question or one dropped for a newer start, and for the rest
// by recordUnansweredQueries() (before the last upload of a session) or the destructor.
//
//   auto client = ZubClient::create();
//   client->setLocationSource([] { return currentFix(); });
//   client->setManagedObjectContextSource([] { return mainContext(); });
//   client->startZubQuery();                       // recording starts / the keyboard opens
//   client->sendZubQuery("how tall is the tower", {}, ZubQueryTypeText);
//
// Main loop only, except installIdentifier() (any thread). Notifications are posted
// synchronously on the main loop (ZubClientNotifications.h): queued, then sent; later the reply.
class ZubClient : public ZubVordaClientDelegate, public std::enable_shared_from_this<ZubClient> {
  struct Private {};

 public:
  static constexpr const char* kInstallIdentifierItem = ZubInstallIdentifier::kItem;
  static constexpr const char* kInstallIdentifierAccount = ZubInstallIdentifier::kAccount;
  static constexpr const char* kMetricSource = "ZubQuery";
  // The one local command.
  static constexpr const char* kWhichServerCommand = "::which server::";
  // At most this many newest answers are looked at for the history.
  static constexpr size_t kHistoryLength = 5;

  // The last fix of the location manager.
  struct Location {
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;            // metres
    double horizontalAccuracy = 0;  // metres
  };
  using LocationSource = std::function<std::optional<Location>()>;
  using ContextSource = std::function<std::shared_ptr<platform::ManagedObjectContext>()>;
  using Interpretations = std::vector<std::shared_ptr<const KFInterpretation>>;

  // The install identifier (ZubInstallIdentifier::current). Never log it.
  static std::string installIdentifier();
  // The same over `keychain`; `created` runs (on the calling thread) when an identifier was made.
  static std::string installIdentifier(platform::Keychain& keychain,
                                       const std::function<void()>& created);

  // A client with its own transport client (delegate: the new client).
  static std::shared_ptr<ZubClient> create();
  explicit ZubClient(Private);
  // Records the questions still kept, as recordUnansweredQueries() does.
  ~ZubClient() override;
  ZubClient(const ZubClient&) = delete;
  ZubClient& operator=(const ZubClient&) = delete;

  // Where the location and the main-loop context for the history come from (the application
  // delegate's). Without them queries carry no location and an empty history.
  void setLocationSource(LocationSource source) { locationSource_ = std::move(source); }
  void setManagedObjectContextSource(ContextSource source) { contextSource_ = std::move(source); }

  // The pending request id, made (a new UUID string) when none is pending.
  std::string nextRequestID();
  // Starts a question: a new pending id and a new "ZubQuery" event timing "Input". A question
  // started before and never sent is given up: its event is recorded as failed.
  void startZubQuery();
  // Sends `text` (trimmed, non-empty) as a question of `type` with the recognition alternatives
  // (empty for typed questions); returns the request id used. The local command is answered at
  // once: nothing is posted, stored or sent, and the pending id stays.
  std::string sendZubQuery(const std::string& text, const Interpretations& interpretations,
                           ZubQueryType type);
  // Marks the question's event as timed out ("timeout" = 1); nothing for an unknown id, nor once
  // the event has been recorded (the store manager records it on its queue after the reply):
  // the mark and the recording take the event's one lock, so the event is recorded once, with
  // the mark or without it.
  void setQueryTimedOut(const std::string& requestId);
  // Every question kept whose event is not the store manager's (started and not sent, or sent
  // and not answered) gets "failed" = 1, loses its open timers, is recorded and forgotten. The
  // application calls it as it leaves, before the session's last metrics upload.
  void recordUnansweredQueries();
  // Shows `text` in the conversation as an unsolicited by-the-way line, and has a screen reader
  // say it (an error assertively, at once).
  static void injectTransientMessage(
      const std::string& text,
      ui::Accessibility::Politeness politeness = ui::Accessibility::Politeness::Polite);
  // The sender of injectTransientMessage's notification (the class itself).
  static const void* classSender();

  // The transport's callbacks (main loop).
  void zubVordaClient(ZubVordaClient& client, const nlohmann::json& reply) override;
  void zubVordaClient(ZubVordaClient& client, const platform::Error& error) override;
  // A reply with an HTTP error status: one that carries an answer is an ordinary reply; an error
  // document (no "answer" object) fails its question at once, as a failed exchange does.
  void zubVordaClient(ZubVordaClient& client, const nlohmann::json& reply,
                      const platform::Error& failure) override;

  // "TEXT", "SPEECH", "BTW", "TUTORIAL"; nothing for another value.
  static std::optional<std::string> inputTypeString(int type);
  // The query's "location" object, or nothing when there is no fix.
  std::optional<nlohmann::json> locationDictionary() const;
  // Up to five {"questionEntities", "answerEntities"} of the newest stored answers, newest
  // first; empty without a context or when the fetch fails.
  nlohmann::json history() const;
  // Answers a local command; false for every other text.
  bool handleLocalQuery(const std::string& text);

  const std::shared_ptr<ZubVordaClient>& vordaClient() const { return vordaClient_; }
  // The question's event while the question is kept, or nullptr.
  std::shared_ptr<ZORMetricEvent> messageEvent(const std::string& requestId) const;
  // The request sent under `requestId` while it waits for its reply or failure, or nullptr.
  const nlohmann::json* queuedMessage(const std::string& requestId) const;
  // Questions kept (their events), and requests waiting.
  size_t keptQueryCount() const { return messageEvents_.size(); }
  size_t waitingRequestCount() const { return queuedMessages_.size(); }

 private:
  std::shared_ptr<ZubQueryMetricEvent> newEvent(const std::string& requestId) const;
  // Records the question's event as failed (open timers removed) and forgets the question.
  void recordFailed(const std::string& requestId);
  // Forgets the replied questions whose events the store manager has recorded. Called as a new
  // question starts or is sent, not at a reply: a second reply to a question just recorded finds
  // its closed event and records nothing more.
  void forgetRecordedQueries();

  std::string nextRequestID_;
  std::map<std::string, nlohmann::json> queuedMessages_;
  std::map<std::string, std::shared_ptr<ZubQueryMetricEvent>> messageEvents_;
  // Questions whose event went to the store manager with a reply.
  std::set<std::string> repliedRequests_;
  std::shared_ptr<ZubVordaClient> vordaClient_;
  LocationSource locationSource_;
  ContextSource contextSource_;
};
