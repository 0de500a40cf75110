/*
 * Keeps questions, answers and by-the-way lines in the persistent store. Client notifications are
 * copied into JSON and handled one after another on a serial storage queue, where an operation
 * takes its context from operationContext() and ends in save(). A question and its reply meet in
 * one ZubAnswer found by request id, whichever is stored first. A context whose save failed is
 * kept in unsaved_ and used again, so a later save writes its changes too. unsaved_ and
 * unsavedGeneration_ have no lock and rely on operations not overlapping; only unsavedError_ has a
 * mutex.
 */
#include "app/store/ZubPersistantStoreManager.h"

#include <utility>

#include "app/ZubFilterNulls.h"
#include "app/metrics/ZubMetricsManager.h"
#include "app/models/OneLineFetch.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubByTheWay.h"
#include "app/models/ZubEntity.h"
#include "app/models/ZubReplyValues.h"
#include "app/service/ZubClientNotifications.h"
#include "app/tts/ZubTextToSpeechManager.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/StringTable.h"

namespace {

constexpr const char* kClassName = "ZubPersistantStoreManager";

// Seconds with a fraction, since the divisor is a double: 1500 milliseconds give 1.5.
double now() { return static_cast<double>(platform::nowMillis()) / 1000.0; }

bool isEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }

void logError(const platform::Error& error) {
  ZUB_LOG_ERROR("%s: %s", kClassName, error.toString().c_str());
}

// The JSON values of a notification's user info, as one object the caller owns.
nlohmann::json messageFrom(const platform::UserInfo& info) {
  nlohmann::json message = nlohmann::json::object();
  for (const std::string& key : info.keys()) {
    // Values are copied, so the message outlives the notification. A key without a JSON value is
    // left out; the metric event is fetched separately for that reason.
    if (const nlohmann::json* value = info.json(key)) message[key] = *value;
  }
  return message;
}

// Keeps the records that really are of type T, in their order; a null or an object of another
// class is dropped, so the result can be shorter than the input.
template <class T>
std::vector<std::shared_ptr<T>> typed(
    const std::vector<std::shared_ptr<platform::ManagedObject>>& all) {
  std::vector<std::shared_ptr<T>> result;
  result.reserve(all.size());
  for (const auto& object : all) {
    if (auto record = std::dynamic_pointer_cast<T>(object)) result.push_back(std::move(record));
  }
  return result;
}

}  // namespace

std::shared_ptr<ZubPersistantStoreManager> ZubPersistantStoreManager::create(
    std::shared_ptr<platform::PersistentStore> coordinator) {
  // The order matters. Pruning and observing need shared_from_this() and weak_from_this(), which
  // do not work inside the constructor. The repair runs on the calling thread while the storage
  // queue is still empty, so its use of unsaved_ meets no other work. Observing comes last: a
  // question stored before the repair would be treated as one left over from an earlier run.
  auto manager = std::make_shared<ZubPersistantStoreManager>(Private{}, std::move(coordinator));
  manager->repairOnLaunch();
  manager->pruneHistory();
  manager->observe();
  return manager;
}

ZubPersistantStoreManager::ZubPersistantStoreManager(
    Private, std::shared_ptr<platform::PersistentStore> coordinator)
    : coordinator_(std::move(coordinator)),
      storageQueue_(
          platform::SerialQueue::create("com.zub.ZubPersistantStoreManager.storageQueue")) {}

ZubPersistantStoreManager::~ZubPersistantStoreManager() { stopObserving(); }

// Taking each token with exchange(0) means that it is handed back once, even if this runs again
// from the destructor or from two threads.
void ZubPersistantStoreManager::stopObserving() {
  auto& center = platform::NotificationCenter::defaultCenter();
  center.removeObserver(incomingToken_.exchange(0));
  center.removeObserver(sentToken_.exchange(0));
  center.removeObserver(pendingToken_.exchange(0));
}

std::shared_ptr<platform::ManagedObjectContext> ZubPersistantStoreManager::managedObjectContext()
    const {
  // Without a coordinator there is no context, which is why callers test the result before using
  // it.
  if (!coordinator_) return nullptr;
  return platform::ManagedObjectContext::create(coordinator_);
}

std::shared_ptr<platform::ManagedObjectContext> ZubPersistantStoreManager::operationContext() {
  // The coordinator is read only when unsaved_ is set, and such a context exists only if there was
  // a coordinator.
  if (unsaved_ && unsavedGeneration_ != coordinator_->generation()) {
    // The store was emptied since: what it could not take belongs to a conversation that is gone.
    unsaved_.reset();
    std::lock_guard lock(unsavedMutex_);
    unsavedError_.reset();
  }
  // Work continues in the kept context while there is one, so new changes join those still
  // waiting. A fresh context would leave them behind.
  return unsaved_ ? unsaved_ : managedObjectContext();
}

// Ends an operation. Success with the kept context drops it and clears the error; success with
// another context leaves both alone. Must not overlap with other operations, since it changes
// unsaved_ without a lock.
void ZubPersistantStoreManager::save(
    const std::shared_ptr<platform::ManagedObjectContext>& context) {
  std::optional<platform::Error> error = context->save();
  if (!error) {
    if (context == unsaved_) {
      unsaved_.reset();
      ZUB_LOG_INFO("%s: what earlier saves could not write is written now", kClassName);
      std::lock_guard lock(unsavedMutex_);
      unsavedError_.reset();
    }
    return;
  }
  // Not logged here: the context's failed-save notification carries the error to the
  // application, which tells the user and logs it once for a spell of failing saves (a full disk
  // fails every save until space is freed).
  // Kept, with every change it holds, for the next operation, whose save writes them all.
  if (context != unsaved_) {
    unsaved_ = context;
    // Noted when the context is first kept, not at each further failure, so operationContext() can
    // tell whether the store was emptied after that moment.
    unsavedGeneration_ = coordinator_->generation();
  }
  std::lock_guard lock(unsavedMutex_);
  // Replaced at each failure, so unsavedChangesError() gives the latest reason.
  unsavedError_ = *error;
}

// Tries once more to write what is waiting. The task goes to the end of the serial queue, so it
// runs after the operations already queued.
void ZubPersistantStoreManager::finishWriting() {
  storageQueue_->async([self = shared_from_this()] {
    // Asks operationContext() instead of saving unsaved_ directly: if the store was emptied
    // meanwhile, the old changes are dropped and the save is of a fresh context.
    if (self->unsaved_) self->save(self->operationContext());
  });
}

std::optional<platform::Error> ZubPersistantStoreManager::unsavedChangesError() const {
  std::lock_guard lock(unsavedMutex_);
  return unsavedError_;
}

// Settles the records left by an earlier run in three passes over one context. The single save at
// the end means that a failed fetch in any pass returns with nothing written.
void ZubPersistantStoreManager::repairOnLaunch() {
  auto context = operationContext();
  if (!context) return;
  auto unsent = fetchObjectsForEntityName(context, ZubAnswer::entityName(),
                                          platform::Predicate::isNull("sent"));
  if (!unsent) return logError(unsent.error());
  // A question queued at 100.0 with no sent time gets 100.0 as its sent time; one that has no
  // queued time either stays without.
  for (const auto& answer : typed<ZubAnswer>(*unsent)) answer->setSent(answer->queued());

  auto unanswered = fetchObjectsForEntityName(context, ZubAnswer::entityName(),
                                              platform::Predicate::isNull("received"));
  if (!unanswered) return logError(unanswered.error());
  // Comes after the pass above because the text depends on sent(): a record with a sent time is
  // shown as unanswered, one without as unsent.
  for (const auto& answer : typed<ZubAnswer>(*unanswered)) {
    answer->setDisplayAnswer(platform::StringTable::localizedString(
        answer->sent() ? "UNANSWERED_ON_LAUNCH" : "UNSENT_ON_LAUNCH"));
  }

  auto lines = fetchObjectsForEntityName(context, ZubByTheWay::entityName(),
                                         platform::Predicate::isNull("answer"));
  if (!lines) return logError(lines.error());
  for (const auto& line : *lines) context->deleteObject(line);
  save(context);
}

void ZubPersistantStoreManager::observe() {
  auto& center = platform::NotificationCenter::defaultCenter();
  // The center keeps the handlers, so a strong pointer in them would keep the manager alive and
  // its destructor, which removes them, would not run.
  std::weak_ptr<ZubPersistantStoreManager> weak = weak_from_this();
  incomingToken_ = center.addObserver(ZubClientMessageNotification, nullptr,
                                      [weak](const platform::Notification& notification) {
                                        if (auto self = weak.lock()) {
                                          self->storeIncomingMessageFromNotification(notification);
                                        }
                                      });
  sentToken_ = center.addObserver(ZubClientSentMessageNotification, nullptr,
                                  [weak](const platform::Notification& notification) {
                                    if (auto self = weak.lock()) {
                                      self->storeSentMessageFromNotification(notification);
                                    }
                                  });
  pendingToken_ = center.addObserver(ZubClientQueuedMessageNotification, nullptr,
                                     [weak](const platform::Notification& notification) {
                                       if (auto self = weak.lock()) {
                                         self->storePendingMessageFromNotification(notification);
                                       }
                                     });
}

void ZubPersistantStoreManager::pruneHistory() {
  // The task holds the manager strongly, so it finishes even if the owner lets go first.
  storageQueue_->async([self = shared_from_this()] {
    auto context = self->operationContext();
    if (!context) return;
    auto count = countObjectsForEntityName(context, ZubAnswer::entityName(), std::nullopt);
    if (!count) return logError(count.error());
    if (*count <= kMaximumAnswers) return;
    platform::FetchRequest oldest(ZubAnswer::entityName());
    // Ascending by date, so the fetch limit cuts from the oldest end.
    oldest.sortDescriptors = {{"sortDate", true}};
    // Only the surplus is fetched: with a maximum of 5 and 8 stored answers the limit is 3. The
    // early return above keeps it at 1 or more.
    oldest.fetchLimit = *count - kMaximumAnswers;
    auto answers = context->executeFetchRequest(oldest);
    if (!answers) return logError(answers.error());
    for (const auto& answer : *answers) context->deleteObject(answer);
    self->save(context);
  });
}

void ZubPersistantStoreManager::deleteAnswer(const std::shared_ptr<ZubAnswer>& answer) {
  if (!answer) return;
  // Only the id crosses to the storage queue. The object belongs to the caller's context, so the
  // task looks up its own copy in the context it will save.
  platform::ObjectID id = answer->objectID();
  storageQueue_->async([self = shared_from_this(), id] {
    auto context = self->operationContext();
    if (!context) return;
    auto object = context->existingObjectWithID(id);
    // An answer that can no longer be found ends here, with a log entry and no change to the
    // store.
    if (!object) return logError(object.error());
    context->deleteObject(*object);
    self->save(context);
  });
}

void ZubPersistantStoreManager::storeIncomingMessageFromNotification(
    const platform::Notification& notification) {
  if (notification.userInfo.empty()) return;
  // Copied before the task is queued, because the notification is only a reference and may be gone
  // when the task runs.
  nlohmann::json message = messageFrom(notification.userInfo);
  auto event = notification.userInfo.object<ZORMetricEvent>("event");
  storageQueue_->async([self = shared_from_this(), message = std::move(message),
                        event = std::move(event)]() mutable {
    self->storeIncomingMessage(std::move(message), std::move(event));
  });
}

// Handles one reply on the storage queue: speech parameters, answer, by-the-way line, then
// metrics. Each part is optional, and the answer and the line are saved separately, so one can be
// stored without the other.
void ZubPersistantStoreManager::storeIncomingMessage(nlohmann::json message,
                                                     std::shared_ptr<ZORMetricEvent> event) {
  // Runs before any lookup, on a message taken by value, so the parts below all work on the
  // filtered form.
  ZubFilterNulls(message);
  // The speech parameters go first: saving the answer tells the screens, which may speak it at
  // once, and must then find the parameters that came with it.
  if (const nlohmann::json* parameters = ZubReplyValues::object(message, "ttsParameters")) {
    setupTTSFromDictionary(parameters);
  }
  if (const nlohmann::json* answer = ZubReplyValues::object(message, "answer")) {
    // The request id sits beside "answer" in the message, not inside it, and is passed along
    // because the record is found by it.
    storeAnswerFromDictionary(*answer, ZubReplyValues::string(message, "requestId"), event);
  }
  const nlohmann::json* byTheWay = ZubReplyValues::object(message, "byTheWay");
  if (byTheWay != nullptr && !byTheWay->empty()) storeByTheWayFromDictionary(*byTheWay, event);
  if (!event) return;
  // Counts a reply that was worked through to the end. The storing methods return nothing, so it
  // does not tell whether a record was written.
  event->addCounterWithName("success", 1);
  event->stopTimerWithName("Processing");
  event->stopTimerWithName("Total");
  // Recording has to be the last step: a ZubQueryMetricEvent drops every change made after its
  // points have been taken.
  if (auto metrics = ZubMetricsManager::sharedInstance()) metrics->recordMetricEvent(*event);
}

void ZubPersistantStoreManager::storePendingMessageFromNotification(
    const platform::Notification& notification) {
  storeQuestionFromNotification(notification, false);
}

void ZubPersistantStoreManager::storeSentMessageFromNotification(
    const platform::Notification& notification) {
  storeQuestionFromNotification(notification, true);
}

void ZubPersistantStoreManager::storeQuestionFromNotification(
    const platform::Notification& notification, bool sent) {
  if (notification.userInfo.empty()) return;
  storageQueue_->async([self = shared_from_this(), query = messageFrom(notification.userInfo),
                        sent] {
    const nlohmann::json* query_ = ZubReplyValues::object(query, "query");
    // The message nests the question as {"requestId": ..., "query": {"inputTexts": [{"text":
    // ...}]}}. One without input texts is not a question to show, so no record is made for it.
    const nlohmann::json* texts = query_ ? ZubReplyValues::array(*query_, "inputTexts") : nullptr;
    if (texts == nullptr || texts->empty()) return;
    self->storeQuestion(query, sent);
  });
}

// Stores at once on the calling thread, with no step to the storage queue, so it must not overlap
// with work there. Unlike the notification path, it also accepts a query without input texts.
void ZubPersistantStoreManager::storePendingQuestionFromDictionary(const nlohmann::json& query) {
  storeQuestion(query, false);
}

void ZubPersistantStoreManager::storeSentQuestionFromDictionary(const nlohmann::json& query) {
  storeQuestion(query, true);
}

// Has three outcomes: an empty optional when the fetch failed, a null pointer when no such answer
// exists, and the answer itself. Callers must keep the first two apart, because inserting after a
// failed fetch could create a second record for the same request.
std::optional<std::shared_ptr<ZubAnswer>> ZubPersistantStoreManager::findAnswer(
    const std::shared_ptr<platform::ManagedObjectContext>& context, const std::string& requestId) {
  auto found = fetchObjectsForEntityName(context, ZubAnswer::entityName(),
                                         platform::Predicate::equalTo("requestID", requestId));
  if (!found) {
    logError(found.error());
    return std::nullopt;
  }
  for (const auto& object : *found) {
    if (auto answer = std::dynamic_pointer_cast<ZubAnswer>(object)) return answer;
  }
  return std::shared_ptr<ZubAnswer>();
}

// Records that a question was queued or sent. Both events, and the reply, share one record through
// the request id, so a question that is queued and later sent is updated and not stored twice.
void ZubPersistantStoreManager::storeQuestion(const nlohmann::json& query, bool sent) {
  auto context = operationContext();
  if (!context) return;
  std::optional<std::string> requestId = ZubReplyValues::nonEmptyString(query, "requestId");
  // Without an id the reply could not be matched to the question, so nothing is stored.
  if (!requestId) return;
  std::optional<std::shared_ptr<ZubAnswer>> found = findAnswer(context, *requestId);
  if (!found) return;
  std::shared_ptr<ZubAnswer> answer = *found;
  if (!answer) {
    answer = ZubAnswer::insertInManagedObjectContext(context);
    if (!answer) return;
    answer->setRequestID(*requestId);
  }
  double time = now();
  if (sent) {
    answer->setSent(time);
  } else {
    answer->setQueued(time);
    // Queuing again clears an earlier sent time, so the record counts as waiting until the next
    // sent notification.
    answer->setSent(std::nullopt);
  }
  // Set once, so the question keeps its place: queued at 100 and sent at 105, it still sorts at
  // 100.
  if (!answer->sortDate()) answer->setSortDate(time);
  // Only an empty text is filled, and only from the first input text; a later notification for the
  // same request does not overwrite it.
  if (isEmpty(answer->inputText())) {
    const nlohmann::json* body = ZubReplyValues::object(query, "query");
    const nlohmann::json* texts = body ? ZubReplyValues::array(*body, "inputTexts") : nullptr;
    if (texts != nullptr && !texts->empty()) {
      if (std::optional<std::string> text = ZubReplyValues::string(texts->front(), "text")) {
        answer->setInputText(std::move(text));
      }
    }
  }
  save(context);
}

// Puts a reply into the record of its question. The metric event may be null and is only added to
// here; storeIncomingMessage() records it afterwards.
void ZubPersistantStoreManager::storeAnswerFromDictionary(
    const nlohmann::json& dictionary, const std::optional<std::string>& requestId,
    const std::shared_ptr<ZORMetricEvent>& event) {
  auto context = operationContext();
  // Counted before the checks, so the counter tells that a reply carried an answer, even if it
  // cannot be stored.
  if (event) event->addCounterWithName("answer", 1);
  if (!context || isEmpty(requestId)) return;
  std::optional<std::shared_ptr<ZubAnswer>> found = findAnswer(context, *requestId);
  if (!found) return;
  std::shared_ptr<ZubAnswer> answer = *found;
  double time = now();
  // A reply may come with no stored question. The new record then uses the arrival time as both
  // sent time and sort date, and a question stored later under this id finds it.
  if (!answer) {
    answer = ZubAnswer::insertInManagedObjectContext(context);
    if (!answer) return;
    answer->setRequestID(*requestId);
    answer->setSent(time);
    answer->setSortDate(time);
  }
  answer->setIsFeedbackSentValue(false);
  // Read before the new time is set. Read afterwards it would always hold a value, and the answer
  // would never be filled in below.
  std::optional<double> previouslyReceived = answer->received();
  answer->setReceived(time);
  // The question's own text wins; the reply's "inputText" only fills a gap.
  if (isEmpty(answer->inputText())) {
    if (std::optional<std::string> text = ZubReplyValues::string(dictionary, "inputText")) {
      answer->setInputText(std::move(text));
    }
  }
  if (std::optional<std::string> name = ZubReplyValues::nonEmptyString(dictionary, "template")) {
    answer->setTemplate(*name);
    if (event) event->addStringWithName("template", *name);
  }
  if (std::optional<std::string> question =
          ZubReplyValues::nonEmptyString(dictionary, "answeredQuestion")) {
    answer->setAnsweredQuestion(std::move(question));
  }
  // Only the first reply fills the record. A second one for the same request still updates the
  // received time, the template and the answered question, but does not populate the answer again.
  if (!previouslyReceived) answer->populateFromAnswerDictionary(dictionary);
  if (event) {
    // Looked up after the record has been populated, so the hint describes the answer as it is
    // about to be saved.
    if (std::shared_ptr<ZubEntity> main = answer->mainEntity()) {
      if (std::optional<std::string> hint = main->displayHint()) {
        event->addStringWithName("mainDisplayHint", *hint);
      }
    }
  }
  save(context);
}

void ZubPersistantStoreManager::storeByTheWayFromDictionary(
    const nlohmann::json& byTheWay, const std::shared_ptr<ZORMetricEvent>& event) {
  // storeIncomingMessage() has tested this already; the check here covers other callers, so an
  // empty object never becomes a line.
  if (!byTheWay.is_object() || byTheWay.empty()) return;
  auto context = operationContext();
  if (!context) return;
  if (event) event->addCounterWithName("btw", 1);
  auto line = ZubByTheWay::insertInManagedObjectContext(context);
  if (!line) return;
  // Filled before the save, so the line is not written in an empty state.
  line->populateFromResultDictionary(byTheWay);
  save(context);
}

// Hands a reply's speech parameters to the speech manager. The signing key and the date are
// replaced on every call, while the other values change only when the reply names them.
void ZubPersistantStoreManager::setupTTSFromDictionary(const nlohmann::json* parameters) {
  auto tts = ZubTextToSpeechManager::sharedInstance();
  if (parameters == nullptr || !parameters->is_object() || parameters->empty()) {
    // Without parameters only the signing key and the date are cleared, so a key from an earlier
    // reply is not used on; endpoint, access key, region and voice stay.
    tts->updateParameters([](ZubTextToSpeechManager::Parameters& p) {
      p.signingKey.clear();
      p.date.clear();
    });
    return;
  }
  const nlohmann::json& values = *parameters;
  // The nesting separates three cases: outer empty leaves the endpoint alone, inner empty removes
  // it, and a value replaces it.
  std::optional<std::optional<platform::Url>> endpoint;
  if (std::optional<std::string> text = ZubReplyValues::nonEmptyString(values, "endpoint")) {
    platform::Result<platform::Url> url = platform::Url::parse(*text);
    if (url && url->isAbsolute() && url->hasAuthority() && !url->host().empty()) {
      endpoint = std::optional<platform::Url>(*url);
    } else {
      // A text that is present but unusable, such as the relative "speech", removes the endpoint
      // instead of keeping the old one.
      endpoint = std::optional<platform::Url>();
    }
  }
  std::optional<std::string> accessKey = ZubReplyValues::nonEmptyString(values, "accessId");
  std::optional<std::string> region = ZubReplyValues::nonEmptyString(values, "region");
  std::optional<std::string> voice = ZubReplyValues::nonEmptyString(values, "voice");
  // A missing key or date becomes empty text, so values from two different replies are never
  // mixed.
  std::string signingKey = ZubReplyValues::string(values, "key").value_or("");
  std::string date = ZubReplyValues::string(values, "date").value_or("");
  // Everything is parsed beforehand and applied in one update. The function moves from local
  // variables captured by reference, so it has to run before this method returns.
  tts->updateParameters([&](ZubTextToSpeechManager::Parameters& p) {
    p.signingKey = std::move(signingKey);
    p.date = std::move(date);
    if (endpoint) p.endpoint = std::move(*endpoint);
    if (accessKey) p.accessKey = std::move(*accessKey);
    if (region) p.region = std::move(*region);
    if (voice) p.voice = std::move(*voice);
  });
}
