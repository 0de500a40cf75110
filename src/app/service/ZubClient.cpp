/*
 * Sends questions to the answer service, posts replies and failures as notifications, and keeps a
 * metric event for each question. Starting a question fixes its request id and input timer,
 * sending builds the request around that id, and the zubVordaClient callbacks handle what comes
 * back. The state is keyed by request id: requests waiting for an outcome, their events, and the
 * ids already replied to. After a reply the event is completed elsewhere, so this class records
 * only the events of questions that got none. No lock guards this state, so calls must not
 * overlap.
 */
#include "app/service/ZubClient.h"

#include <mutex>
#include <utility>

#include "app/metrics/ZubInstallIdentifier.h"
#include "app/metrics/ZubMetricsManager.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubNetworkStatus.h"
#include "app/models/ZubQuestionEntity.h"
#include "platform/GlobalQueue.h"
#include "platform/Json.h"
#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Preferences.h"
#include "platform/StringTable.h"
#include "platform/Uuid.h"
#include "platform/store/ManagedObjectContext.h"

namespace {

// The sender of the class's own notifications.
const char kClassTag = 0;

// An entity id without one pair of enclosing square brackets.
std::string withoutBrackets(std::string id) {
  // Only the outer pair goes: "[[a]]" becomes "[a]", "[]" becomes empty, and a lone "[" is too
  // short and stays.
  if (id.size() >= 2 && id.front() == '[' && id.back() == ']') return id.substr(1, id.size() - 2);
  return id;
}

// The ids in the order of the records. Null records and those without an id are left out, so the
// array can be empty, which history() uses to skip an answer.
template <class Entity>
nlohmann::json entityIds(const std::vector<std::shared_ptr<Entity>>& entities) {
  nlohmann::json ids = nlohmann::json::array();
  for (const auto& entity : entities) {
    if (!entity) continue;
    if (std::optional<std::string> id = entity->id()) ids.push_back(withoutBrackets(*id));
  }
  return ids;
}

// Copies the top-level members under their own names. Callers pass objects only, as items() on an
// array would give its indexes as keys.
platform::UserInfo userInfoFrom(const nlohmann::json& object) {
  platform::UserInfo info;
  for (const auto& [key, value] : object.items()) info.set(key, value);
  return info;
}

}  // namespace

std::string ZubClient::installIdentifier() { return ZubInstallIdentifier::current(); }

std::string ZubClient::installIdentifier(platform::Keychain& keychain,
                                         const std::function<void()>& created) {
  return ZubInstallIdentifier::current(keychain, created);
}

// The delegate is set here and not in the constructor because it needs the shared pointer, which
// exists only once construction is done.
std::shared_ptr<ZubClient> ZubClient::create() {
  auto client = std::make_shared<ZubClient>(Private{});
  client->vordaClient_->setDelegate(client);
  return client;
}

ZubClient::ZubClient(Private) : vordaClient_(ZubVordaClient::create()) {}

ZubClient::~ZubClient() { recordUnansweredQueries(); }

// Ends a question without an answer. The event leaves the map before it is recorded, so a second
// call for the same id finds nothing and cannot record it twice. The timers for the reply are
// removed because they never reached a proper end.
void ZubClient::recordFailed(const std::string& requestId) {
  queuedMessages_.erase(requestId);
  auto found = messageEvents_.find(requestId);
  if (found == messageEvents_.end()) return;
  std::shared_ptr<ZubQueryMetricEvent> event = std::move(found->second);
  messageEvents_.erase(found);
  if (!event) return;
  event->addCounterWithName("failed", 1);
  event->removeTimerWithName("Processing");
  event->removeTimerWithName("Total");
  event->removeTimerWithName("Waiting");
  if (auto metrics = ZubMetricsManager::sharedInstance()) metrics->recordMetricEvent(*event);
}

void ZubClient::recordUnansweredQueries() {
  // The ids are collected first because recordFailed() erases from messageEvents_, which would
  // upset a loop still running over it.
  std::vector<std::string> unanswered;
  for (const auto& [requestId, event] : messageEvents_) {
    // A replied question's event belongs to the store manager, which records it.
    if (repliedRequests_.count(requestId) == 0) unanswered.push_back(requestId);
  }
  for (const std::string& requestId : unanswered) recordFailed(requestId);
  queuedMessages_.clear();
  forgetRecordedQueries();
}

// Drops a replied id together with its event once the event is recorded, or when there is no event
// left. An unrecorded one stays, so it can still be looked up by messageEvent(). Running this at
// each new question keeps both containers from growing without end.
void ZubClient::forgetRecordedQueries() {
  for (auto it = repliedRequests_.begin(); it != repliedRequests_.end();) {
    auto found = messageEvents_.find(*it);
    if (found != messageEvents_.end() && found->second && !found->second->isRecorded()) {
      ++it;
      continue;
    }
    if (found != messageEvents_.end()) messageEvents_.erase(found);
    // erase() returns the next element, so the loop header does not advance by itself.
    it = repliedRequests_.erase(it);
  }
}

// Only the address of the tag matters: it tells notifications of the class from those of one
// client.
const void* ZubClient::classSender() { return &kClassTag; }

// An unknown type gives nothing; the query then goes out without "inputType".
std::optional<std::string> ZubClient::inputTypeString(int type) {
  switch (type) {
    case ZubQueryTypeText:
      return "TEXT";
    case ZubQueryTypeSpeech:
      return "SPEECH";
    case ZubQueryTypeBTW:
      return "BTW";
    case ZubQueryTypeTutorial:
      return "TUTORIAL";
    default:
      return std::nullopt;
  }
}

// Null when there is no metrics manager or it makes no event. Callers then carry on without
// measuring, so metrics never hold up a question.
std::shared_ptr<ZubQueryMetricEvent> ZubClient::newEvent(const std::string& requestId) const {
  auto metrics = ZubMetricsManager::sharedInstance();
  if (!metrics) return nullptr;
  std::shared_ptr<ZORMetricEvent> made = metrics->metricEventWithSource(kMetricSource);
  if (!made) return nullptr;
  // Shared with the store manager's queue, which completes and records it.
  auto event = std::make_shared<ZubQueryMetricEvent>(std::move(made));
  event->addStringWithName("requestId", requestId);
  return event;
}

// The id stays the same until it is cleared, so the caller can learn it before the question is
// sent.
std::string ZubClient::nextRequestID() {
  if (nextRequestID_.empty()) nextRequestID_ = platform::Uuid::randomString();
  return nextRequestID_;
}

void ZubClient::startZubQuery() {
  forgetRecordedQueries();
  // The question started before was never sent: its id is dropped here for good.
  if (!nextRequestID_.empty() && queuedMessages_.count(nextRequestID_) == 0 &&
      repliedRequests_.count(nextRequestID_) == 0) {
    recordFailed(nextRequestID_);
  }
  // Without clearing, nextRequestID() would hand out the old id again.
  nextRequestID_.clear();
  std::string requestId = nextRequestID();
  auto event = newEvent(requestId);
  if (!event) return;
  event->startTimerWithName("Input");
  // The outcomes begin at 0 so that an event started here carries all three of them, whichever one
  // is raised later.
  event->addCounterWithName("success", 0);
  event->addCounterWithName("timeout", 0);
  event->addCounterWithName("failed", 0);
  messageEvents_[requestId] = event;
}

std::string ZubClient::sendZubQuery(const std::string& text, const Interpretations& interpretations,
                                    ZubQueryType type) {
  std::string requestId = nextRequestID();
  // A local command returns before anything is queued, sent or cleared, so the pending id stays
  // for the next real question.
  if (handleLocalQuery(text)) return requestId;
  forgetRecordedQueries();

  std::optional<std::string> inputType = inputTypeString(type);
  nlohmann::json query = nlohmann::json::object();
  if (inputType) query["inputType"] = *inputType;
  std::optional<nlohmann::json> location = locationDictionary();
  if (location) query["location"] = *location;
  nlohmann::json texts = nlohmann::json::array();
  // When interpretations are given they replace `text` altogether, each with its own confidence.
  // Null and empty ones are skipped.
  if (!interpretations.empty()) {
    for (const auto& interpretation : interpretations) {
      if (!interpretation || interpretation->value().empty()) continue;
      texts.push_back(
          {{"text", interpretation->value()}, {"confidence", interpretation->confidenceScore()}});
    }
  } else {
    texts.push_back({{"text", text}, {"confidence", 0}});
  }
  query["inputTexts"] = std::move(texts);

  // The history is read before the notification below, so observers cannot change what this
  // request says about earlier answers.
  nlohmann::json request = {
      {"requestId", requestId}, {"query", std::move(query)}, {"history", history()}};

  auto& center = platform::NotificationCenter::defaultCenter();
  center.post(ZubClientQueuedMessageNotification, this, userInfoFrom(request));
  // Kept until a reply or a failure arrives, so that queuedMessage() can give the request back.
  queuedMessages_[requestId] = request;

  std::shared_ptr<ZubQueryMetricEvent> event;
  // An event from startZubQuery() is reused and its input time ends here. A question sent without
  // that call gets a new event, which has no input timer.
  if (auto found = messageEvents_.find(requestId); found != messageEvents_.end() && found->second) {
    event = found->second;
    event->stopTimerWithName("Input");
  } else {
    event = newEvent(requestId);
    if (event) messageEvents_[requestId] = event;
  }
  if (event) {
    std::string typeName = inputType.value_or("");
    event->startTimerWithName("Total");
    event->startTimerWithName("Waiting");
    event->addStringWithName("inputType", typeName);
    // The type is part of the counter's name: "TEXT" counts under "InputTEXT", an unknown type
    // under plain "Input".
    event->addCounterWithName("Input" + typeName, 1);
    event->addStringWithName("networkType", std::to_string(ZubNetworkStatus::current()));
    // Tells whether this request carries a location, not whether the user allows one.
    event->addStringWithName("locationEnabled", location ? "true" : "false");
  }

  vordaClient_->sendRequestWithActivity(ZubVordaClient::kActivityAnswerQuery, request);
  center.post(ZubClientSentMessageNotification, this, userInfoFrom(request));
  // Cleared only now, so the id serves exactly one sent question; the local copy is still there to
  // return.
  nextRequestID_.clear();
  return requestId;
}

// Only marks the event. The request and the event stay in place, so a late reply is still handled
// as usual.
void ZubClient::setQueryTimedOut(const std::string& requestId) {
  auto found = messageEvents_.find(requestId);
  if (found == messageEvents_.end() || !found->second) return;
  found->second->markTimedOut();
}

void ZubClient::injectTransientMessage(const std::string& text,
                                       ui::Accessibility::Politeness politeness) {
  // Has the shape of a by-the-way object in a reply but no request id, so the message belongs to
  // no question.
  platform::UserInfo info;
  info.set("byTheWay", {{"text", text}});
  platform::NotificationCenter::defaultCenter().post(ZubClientMessageNotification, classSender(),
                                                     std::move(info));
  // Shown without taking the focus: a screen reader hears it only when told.
  ui::Accessibility::announce(text, politeness);
}

// Nothing without a source or a current fix; the query then leaves out "location".
std::optional<nlohmann::json> ZubClient::locationDictionary() const {
  if (!locationSource_) return std::nullopt;
  std::optional<Location> fix = locationSource_();
  if (!fix) return std::nullopt;
  return nlohmann::json{{"latitude", fix->latitude},
                        {"longitude", fix->longitude},
                        {"altitude", fix->altitude},
                        {"accuracy", fix->horizontalAccuracy}};
}

// Gives the entity ids of the latest answers as context for the next question. Any trouble with
// the store gives an empty or shorter list, never a failed question.
nlohmann::json ZubClient::history() const {
  nlohmann::json result = nlohmann::json::array();
  std::shared_ptr<platform::ManagedObjectContext> context =
      contextSource_ ? contextSource_() : nullptr;
  if (!context) return result;
  platform::FetchRequest newest(ZubAnswer::entityName());
  newest.sortDescriptors = {{"sortDate", false}};
  // The limit applies before answers without ids are skipped: if two of the fetched answers have
  // none, the result is two shorter.
  newest.fetchLimit = kHistoryLength;
  // Every query sends it: the entities of the answers come in one read each, not one per answer.
  newest.relationshipKeyPathsForPrefetching = {"questionEntities", "answerEntities"};
  auto answers = context->executeFetchRequest(newest);
  if (!answers) return result;
  for (const auto& object : *answers) {
    auto answer = std::dynamic_pointer_cast<ZubAnswer>(object);
    if (!answer) continue;
    nlohmann::json questionIds = entityIds(answer->questionEntities());
    nlohmann::json answerIds = entityIds(answer->answerEntities());
    if (questionIds.empty() && answerIds.empty()) continue;
    result.push_back(
        {{"questionEntities", std::move(questionIds)}, {"answerEntities", std::move(answerIds)}});
  }
  return result;
}

bool ZubClient::handleLocalQuery(const std::string& text) {
  // Only the exact text counts, with no trimming or change of case.
  if (text != kWhichServerCommand) return false;
  injectTransientMessage("Server: " + ZubVordaClient::serviceURL());
  return true;
}

// Takes a reply over from the service client: the waiting time ends, the processing time begins,
// and the reply's members go out as a notification with the event attached. A reply without a text
// request id is still posted, but touches no state and carries no event.
void ZubClient::zubVordaClient(ZubVordaClient& client, const nlohmann::json& reply) {
  (void)client;
  std::optional<std::string> requestId;
  if (reply.is_object()) {
    if (const auto member = reply.find("requestId"); member != reply.end() && member->is_string()) {
      requestId = member->get<std::string>();
    }
  }
  std::shared_ptr<ZubQueryMetricEvent> event;
  if (requestId) {
    // The request has its answer; only the event stays, until the store manager records it.
    queuedMessages_.erase(*requestId);
    if (auto found = messageEvents_.find(*requestId); found != messageEvents_.end()) {
      event = found->second;
    }
    if (event) {
      event->stopTimerWithName("Waiting");
    } else {
      // No event is left when, for example, the question was already recorded as failed. The new
      // one holds no input, waiting or total time.
      event = newEvent(*requestId);
      if (event) {
        event->addStringWithName("networkType", std::to_string(ZubNetworkStatus::current()));
        messageEvents_[*requestId] = event;
      }
    }
    if (event) {
      // The preference says that speech is off, so its value is turned round for "TTSEnabled".
      bool silent = platform::Preferences::standard()->boolForKey("vocalizeDisabled");
      event->addStringWithName("TTSEnabled", silent ? "false" : "true");
      event->startTimerWithName("Processing");
      // From here on a later failure or the end of the session no longer records this event as
      // failed.
      repliedRequests_.insert(*requestId);
    }
  }
  // A reply that is no object (an array) carries nothing this application reads.
  platform::UserInfo info = reply.is_object() ? userInfoFrom(reply) : platform::UserInfo();
  // Stored under the base type, so it has to be read back as a ZORMetricEvent.
  if (event) info.setObject<ZORMetricEvent>("event", event);
  platform::NotificationCenter::defaultCenter().post(ZubClientMessageNotification, this,
                                                     std::move(info));
}

// The error names no question directly; the id is read from the request body it carries. A missing
// or unreadable body ends the handling without a notification.
void ZubClient::zubVordaClient(ZubVordaClient& client, const platform::Error& error) {
  (void)client;
  std::optional<std::string> body = error.userInfo.string(ZubVordaClient::kRequestBodyKey);
  if (!body) return;
  platform::Result<nlohmann::json> request = platform::Json::parse(*body);
  if (!request) return;
  std::optional<std::string> requestId = platform::Json::string(*request, "requestId");
  // Without the id the failure cannot be tied to a question: nothing to answer.
  if (!requestId || requestId->empty()) return;
  // The question is over: its event is recorded as failed now, not at the end of the session.
  if (repliedRequests_.count(*requestId) == 0) recordFailed(*requestId);
  // Without an answer service every question fails: the answer says why rather than asking the
  // user to try again.
  const bool unset = ZubVordaClient::serviceURL() == ZubVordaClient::kDefaultServiceURL;
  platform::UserInfo info;
  info.set("requestId", *requestId);
  // Shaped like a real answer, so observers of the message notification can show the failure by
  // the same path as a reply.
  info.set("answer", {{"fullAnswerText", platform::StringTable::localizedString(
                                             unset ? "NO_ANSWER_SERVICE" : "VORDA_SERVER_FAIL")}});
  platform::NotificationCenter::defaultCenter().post(ZubClientMessageNotification, this,
                                                     std::move(info));
}

void ZubClient::zubVordaClient(ZubVordaClient& client, const nlohmann::json& reply,
                               const platform::Error& failure) {
  // A reply that came with a failure wins when it holds an "answer" object, since it has something
  // to show; otherwise the failure is reported.
  const nlohmann::json* answer =
      reply.is_object() ? platform::Json::member(reply, "answer") : nullptr;
  if (answer != nullptr && answer->is_object()) return zubVordaClient(client, reply);
  zubVordaClient(client, failure);
}

// Null when the id is unknown or its event has been dropped.
std::shared_ptr<ZORMetricEvent> ZubClient::messageEvent(const std::string& requestId) const {
  auto found = messageEvents_.find(requestId);
  return found == messageEvents_.end() ? nullptr : found->second;
}

// The pointer leads into the queue itself, so it must not be kept past the reply, the failure or
// the end of the session, which erase the entry.
const nlohmann::json* ZubClient::queuedMessage(const std::string& requestId) const {
  auto found = queuedMessages_.find(requestId);
  return found == queuedMessages_.end() ? nullptr : &found->second;
}
