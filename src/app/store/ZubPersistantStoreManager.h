#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "metrics/ZORMetricEvent.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

class ZubAnswer;

// The one writer of questions, answers and by-the-way lines into the answer store while the
// application runs. It listens for the question client's three notifications and, on its own
// serial storage queue, turns a queued question into a waiting answer, marks it sent, turns a
// reply into a filled answer and an unlinked by-the-way line, and hands the reply's
// text-to-speech parameters to ZubTextToSpeechManager. Every operation uses a fresh context and
// saves it at once; the save notification (ManagedObjectContext::kDidSaveNotification) is posted
// on the storage queue, where the application merges it into its main context on the main loop.
// The main thread never waits for the storage queue.
//
// At creation it repairs what an earlier run left unanswered, drops the by-the-way lines of the
// earlier run, and trims the history to kMaximumAnswers.
//
//   auto manager = ZubPersistantStoreManager::create(store);   // main loop, store open
//
// create() and deleteAnswer() on the main loop; the notification handlers on the posting thread;
// the store* and setup* operations on the storage queue (they are public for the queue's tasks
// and for tests). Store failures are logged, except failed saves, which the context's failed-save
// notification reports to the application; nothing is returned to the callers. A save that fails
// is not dropped: its context, with every change it holds, is kept for the next operations, and
// each later save tries to write all of it (the save notifications tell the application what is
// not in the store yet, so that it still shows).
class ZubPersistantStoreManager : public std::enable_shared_from_this<ZubPersistantStoreManager> {
  struct Private {};

 public:
  static constexpr size_t kMaximumAnswers = 100;

  // Runs the launch repair on the calling thread, queues the pruning and starts observing.
  static std::shared_ptr<ZubPersistantStoreManager> create(
      std::shared_ptr<platform::PersistentStore> coordinator);
  ZubPersistantStoreManager(Private, std::shared_ptr<platform::PersistentStore> coordinator);
  ~ZubPersistantStoreManager();
  ZubPersistantStoreManager(const ZubPersistantStoreManager&) = delete;
  ZubPersistantStoreManager& operator=(const ZubPersistantStoreManager&) = delete;

  const std::shared_ptr<platform::PersistentStore>& coordinator() const { return coordinator_; }
  const std::shared_ptr<platform::SerialQueue>& storageQueue() const { return storageQueue_; }

  // A new context on the store, for one operation.
  std::shared_ptr<platform::ManagedObjectContext> managedObjectContext() const;

  // Queues the trimming of the history to the kMaximumAnswers newest answers (by sortDate).
  void pruneHistory();
  // Queues the deletion of one answer (an object of any context; nothing for null).
  void deleteAnswer(const std::shared_ptr<ZubAnswer>& answer);

  // Stops listening to the question client (the application is leaving); what is queued is
  // still written. Any thread.
  void stopObserving();
  // Queues one more attempt to write what earlier saves could not (leaving). Any thread.
  void finishWriting();
  // Why changes are still waiting to be written (the last failed save's error), or nothing when
  // every save has been written. Any thread.
  std::optional<platform::Error> unsavedChangesError() const;

  // Observers of the question client's notifications: copy the user info and queue the work.
  void storeIncomingMessageFromNotification(const platform::Notification& notification);
  void storePendingMessageFromNotification(const platform::Notification& notification);
  void storeSentMessageFromNotification(const platform::Notification& notification);

  // Storage queue. A queued / sent query: its answer record, found or made by "requestId",
  // gets `queued` (and loses `sent`) / gets `sent`.
  void storePendingQuestionFromDictionary(const nlohmann::json& query);
  void storeSentQuestionFromDictionary(const nlohmann::json& query);
  // Storage queue. A reply's "answer" object for `requestId`; counts on `event` when given.
  void storeAnswerFromDictionary(const nlohmann::json& answer,
                                 const std::optional<std::string>& requestId,
                                 const std::shared_ptr<ZORMetricEvent>& event);
  // Storage queue. A by-the-way object, stored as a line of no answer; nothing when it is empty.
  void storeByTheWayFromDictionary(const nlohmann::json& byTheWay,
                                   const std::shared_ptr<ZORMetricEvent>& event);
  void storeByTheWayFromDictionary(const nlohmann::json& byTheWay) {
    storeByTheWayFromDictionary(byTheWay, nullptr);
  }
  // Storage queue. Applies a reply's "ttsParameters" (nullptr: none) to the shared
  // text-to-speech client in one step.
  void setupTTSFromDictionary(const nlohmann::json* parameters);

 private:
  void repairOnLaunch();
  void observe();
  void storeIncomingMessage(nlohmann::json message, std::shared_ptr<ZORMetricEvent> event);
  // Queues the storing of the query in a question notification's user info (as sent, or as
  // queued when not `sent`); nothing for a notification without one or a query with no input text.
  void storeQuestionFromNotification(const platform::Notification& notification, bool sent);
  // Shared steps of a queued or a sent query.
  void storeQuestion(const nlohmann::json& query, bool sent);
  // The answer with `requestId` in `context`: nothing with an error when the fetch fails, a
  // null pointer when there is none.
  std::optional<std::shared_ptr<ZubAnswer>> findAnswer(
      const std::shared_ptr<platform::ManagedObjectContext>& context, const std::string& requestId);
  // Storage queue (the launch repair: the calling thread). The context an operation works in:
  // the one whose save failed, while it holds changes the store has not taken, else a new one.
  std::shared_ptr<platform::ManagedObjectContext> operationContext();
  // Saves; a context whose save fails is kept as the one to work in (operationContext).
  void save(const std::shared_ptr<platform::ManagedObjectContext>& context);

  std::shared_ptr<platform::PersistentStore> coordinator_;
  std::shared_ptr<platform::SerialQueue> storageQueue_;
  // The storage queue's context whose save failed, and the store's generation it belongs to.
  std::shared_ptr<platform::ManagedObjectContext> unsaved_;
  uint64_t unsavedGeneration_ = 0;
  mutable std::mutex unsavedMutex_;  // guards unsavedError_
  std::optional<platform::Error> unsavedError_;
  std::atomic<platform::ObserverToken> incomingToken_{0};
  std::atomic<platform::ObserverToken> sentToken_{0};
  std::atomic<platform::ObserverToken> pendingToken_{0};
};
