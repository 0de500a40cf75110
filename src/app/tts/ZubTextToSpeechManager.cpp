/*
 * Signs text-to-speech requests, sends them and plays the replies one at a time. speakString
 * starts a connection; its events come back through a forwarder. The oldest connection is streamed
 * while it arrives if nothing else plays or waits; other replies are collected whole and played in
 * the order they complete. Playback reports back through callbacks, which tear the stream down and
 * start the next waiting reply. The mutex guards the parameters only; the connection and playback
 * state is used without it.
 */
#include "app/tts/ZubTextToSpeechManager.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/metrics/ZubMetricsManager.h"
#include "app/service/ZubClient.h"
#include "app/tts/ZubHexEncode.h"
#include "platform/Digest.h"
#include "platform/Hex.h"
#include "platform/Hmac.h"
#include "platform/HttpClient.h"
#include "platform/Json.h"
#include "platform/Log.h"

namespace {

// Hands one connection's events to the manager while it lives.
class ConnectionForwarder : public platform::HttpTaskDelegate {
 public:
  explicit ConnectionForwarder(std::weak_ptr<ZubTextToSpeechManager> manager)
      : manager_(std::move(manager)) {}
  void didReceiveResponse(platform::HttpTask& task,
                          const platform::HttpResponse& response) override {
    if (auto manager = manager_.lock()) manager->didReceiveResponse(task, response);
  }
  void didReceiveData(platform::HttpTask& task, const std::string& data) override {
    if (auto manager = manager_.lock()) manager->didReceiveData(task, data);
  }
  void didFinish(platform::HttpTask& task) override {
    if (auto manager = manager_.lock()) manager->didFinishLoading(task);
  }
  void didFail(platform::HttpTask& task, const platform::Error& error) override {
    if (auto manager = manager_.lock()) manager->didFailWithError(task, error);
  }

 private:
  // Weak, so that a running connection does not keep the manager alive; events that come after its
  // end are dropped.
  std::weak_ptr<ZubTextToSpeechManager> manager_;
};

platform::Error httpStatusError(long status) {
  return platform::Error(ZubTextToSpeechManager::kErrorDomain, status,
                         platform::stringf("(%ld) %s", status, "HTTP Error code received"));
}

platform::Error connectionError() {
  const long code = ZubTextToSpeechManager::kConnectionErrorCode;
  return platform::Error(ZubTextToSpeechManager::kErrorDomain, code,
                         platform::stringf("(%d) %s", static_cast<int>(code), "Connection Failed"));
}

// The error's code is the audio status itself; kAudioErrorCode appears only at the start of the
// text, which reads "(kAudioErrorCode) - operation - status".
platform::Error audioError(const std::string& operation, platform::AudioStatus status) {
  return platform::Error(
      ZubTextToSpeechManager::kErrorDomain, status,
      platform::stringf("(%d) - %s - %d", static_cast<int>(ZubTextToSpeechManager::kAudioErrorCode),
                        operation.c_str(), static_cast<int>(status)));
}

}  // namespace

ZubTextToSpeechManager::ZubTextToSpeechManager()
    : filler_(platform::SerialQueue::create("tts-filler")) {}

ZubTextToSpeechManager::~ZubTextToSpeechManager() {
  for (const auto& connection : URLConnections_) connection->cancel();
  if (audioData_) audioData_->teardown(true);
}

// The manager has to be owned by a shared_ptr: the forwarder and the playback callbacks use
// weak_from_this(), which is empty otherwise, and then no event would reach the manager.
std::shared_ptr<ZubTextToSpeechManager> ZubTextToSpeechManager::sharedInstance() {
  static const std::shared_ptr<ZubTextToSpeechManager> instance =
      std::make_shared<ZubTextToSpeechManager>();
  return instance;
}

std::optional<platform::Url> ZubTextToSpeechManager::TTSEndpoint() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return parameters_.endpoint;
}

void ZubTextToSpeechManager::setTTSEndpoint(std::optional<platform::Url> endpoint) {
  std::lock_guard<std::mutex> lock(mutex_);
  parameters_.endpoint = std::move(endpoint);
}

std::string ZubTextToSpeechManager::TTSRegion() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return parameters_.region;
}

void ZubTextToSpeechManager::setTTSRegion(std::string region) {
  std::lock_guard<std::mutex> lock(mutex_);
  parameters_.region = std::move(region);
}

std::string ZubTextToSpeechManager::TTSAccessKey() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return parameters_.accessKey;
}

void ZubTextToSpeechManager::setTTSAccessKey(std::string accessKey) {
  std::lock_guard<std::mutex> lock(mutex_);
  parameters_.accessKey = std::move(accessKey);
}

std::string ZubTextToSpeechManager::TTSSigningKey() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return parameters_.signingKey;
}

void ZubTextToSpeechManager::setTTSSigningKey(std::string signingKey) {
  std::lock_guard<std::mutex> lock(mutex_);
  parameters_.signingKey = std::move(signingKey);
}

std::string ZubTextToSpeechManager::TTSVoice() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return parameters_.voice;
}

void ZubTextToSpeechManager::setTTSVoice(std::string voice) {
  std::lock_guard<std::mutex> lock(mutex_);
  parameters_.voice = std::move(voice);
}

std::string ZubTextToSpeechManager::TTSDate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return parameters_.date;
}

void ZubTextToSpeechManager::setTTSDate(std::string date) {
  std::lock_guard<std::mutex> lock(mutex_);
  parameters_.date = std::move(date);
}

ZubTextToSpeechManager::Parameters ZubTextToSpeechManager::parameters() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return parameters_;
}

// Changes several fields in one step, so that no reader sees a new key with an old date. The
// function runs with the mutex held, and std::mutex is not recursive: it must not call the
// getters, the setters or canSpeak() of this object.
void ZubTextToSpeechManager::updateParameters(const std::function<void(Parameters&)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  change(parameters_);
}

// The function runs under the mutex as well and must not call back into the accessors;
// parameters() gives a copy to work on without the lock.
void ZubTextToSpeechManager::withParameters(
    const std::function<void(const Parameters&)>& read) const {
  std::lock_guard<std::mutex> lock(mutex_);
  read(parameters_);
}

bool ZubTextToSpeechManager::canSpeak() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return canSpeak(parameters_);
}

// Plain http is accepted for a loopback host only. The date needs 8 characters because
// signedRequest cuts the credential scope's first part from them. The voice is not required, since
// payloadForText has a default for it.
bool ZubTextToSpeechManager::canSpeak(const Parameters& p) {
  if (!p.endpoint.has_value()) return false;
  const std::string& scheme = p.endpoint->scheme();
  const bool secure =
      scheme == "https" || (scheme == "http" && platform::isLoopbackHost(p.endpoint->host()));
  return secure && !p.accessKey.empty() && !p.signingKey.empty() && !p.region.empty() &&
         p.date.size() >= 8;
}

// Signing.

std::string ZubTextToSpeechManager::hashString(const std::string& text) {
  return platform::Digest::sha256(text);
}

std::string ZubTextToSpeechManager::hash(const std::string& data) {
  return platform::Digest::sha256(data);
}

// The argument order is turned round here: data comes first in this method, the key first in
// Hmac::sha256.
std::string ZubTextToSpeechManager::sha256HMacWithData(const std::string& data,
                                                       const std::string& key) {
  return platform::Hmac::sha256(key, data);
}

std::string ZubTextToSpeechManager::payloadForText(const std::string& text,
                                                   const std::string& voice) {
  nlohmann::json body = {
      {"Input", {{"Data", text}}},
      {"Voice", {{"Name", voice.empty() ? "Wren" : voice}, {"Gender", "Female"}}}};
  return platform::Json::serialize(body);
}

platform::HttpRequest ZubTextToSpeechManager::signedTTSRequestForPayload(const std::string& payload,
                                                                         double /*date*/) const {
  return signedRequest(parameters(), payload, ZubClient::installIdentifier());
}

// Builds the request from its arguments and the class constants, so equal input gives an equal
// signature. It does not check the parameters; speakString calls canSpeak first. The steps depend
// on each other: the payload hash goes into the canonical request, whose hash goes into the string
// to sign, which is signed last.
platform::HttpRequest ZubTextToSpeechManager::signedRequest(const Parameters& p,
                                                            const std::string& payload,
                                                            const std::string& installIdentifier) {
  platform::HttpRequest request;
  request.method = "POST";
  const platform::Url endpoint = p.endpoint.value_or(platform::Url());
  request.url = endpoint.appendingPathComponent("CreateSpeech").absoluteString();

  // The port is always written out, and the same text is signed and sent as Host: "localhost"
  // without a port gives "localhost:443", with port 8080 "localhost:8080".
  const std::string port = endpoint.port() ? std::to_string(*endpoint.port()) : std::string("443");
  const std::string host = endpoint.host() + ":" + port;
  // Names in lower case and in alphabetical order, each line ended by a newline. The values must
  // equal those of the headers added below, or the signature does not match the request.
  const std::string canonicalHeaders = "content-type:application/json\ndate:" + p.date +
                                       "\nhost:" + host +
                                       "\nrequest-client-id:" + installIdentifier + "\n";
  const std::string payloadHash = platform::Hex::encode(hashString(payload));
  // The empty string is the line of the query, which this request does not have. The canonical
  // headers already end in a newline, so the one added after them makes a blank line before the
  // list of signed names.
  const std::string canonicalRequest = std::string("POST") + "\n" + "/CreateSpeech" + "\n" + "" +
                                       "\n" + canonicalHeaders + "\n" + kSignedHeaders + "\n" +
                                       payloadHash;
  const std::string scope = p.date.substr(0, 8) + "/" + p.region + "/" + "tts" + "/vks4_request";
  const std::string stringToSign = std::string(kSignatureScheme) + "\n" + p.date + "\n" + scope +
                                   "\n" + platform::Hex::encode(hashString(canonicalRequest));
  // The parameter holds the key as hexadecimal text, while the HMAC needs its bytes: "0aff"
  // becomes the two bytes 0A FF.
  const std::string signingKey = ZubHexEncode::decodedHexString(p.signingKey);
  const std::string signature = platform::Hex::encode(sha256HMacWithData(stringToSign, signingKey));
  const std::string authorization = std::string(kSignatureScheme) + " Credential=" + p.accessKey +
                                    "/" + scope + ", SignedHeaders=" + kSignedHeaders +
                                    ", Signature=" + signature;

  request.headers.add("Content-type", "application/json");
  request.headers.add("Host", host);
  request.headers.add("Authorization", authorization);
  request.headers.add("Date", p.date);
  request.headers.add("request-client-id", installIdentifier);
  // Must be the very bytes hashed above; serializing the text again here could break the
  // signature.
  request.body = payload;
  request.maxReplyBytes = kMaxReplyBytes;
  return request;
}

// Connections.

void ZubTextToSpeechManager::speakString(const std::string& text) {
  // One copy serves both the check and the signature, so a change of the parameters in between
  // cannot mix two sets. When speech is not possible, the call ends without telling the delegate.
  const Parameters p = parameters();
  if (!canSpeak(p)) return;
  if (installIdentifier_.empty()) installIdentifier_ = ZubClient::installIdentifier();
  platform::HttpRequest request =
      signedRequest(p, payloadForText(text, p.voice), installIdentifier_);
  auto forwarder = std::make_shared<ConnectionForwarder>(weak_from_this());
  std::shared_ptr<platform::HttpTask> connection =
      starter_ ? starter_(std::move(request), forwarder)
               : platform::HttpClient::shared()->start(std::move(request), forwarder);
  if (!connection) return;
  std::shared_ptr<ZORMetricEvent> event;
  if (auto metrics = ZubMetricsManager::sharedInstance()) {
    event = metrics->metricEventWithSource("TextToSpeech");
  }
  if (event) {
    event->startTimerWithName("Total");
    event->startTimerWithName("NetworkTotal");
    event->startTimerWithName("ResponseWait");
    // Starting at 0 puts both counters into the event even when the request fails; success adds 1
    // later.
    event->addCounterWithName("networkSuccess", 0);
    event->addCounterWithName("totalSuccess", 0);
  }
  // The key is the task's address. The shared pointer in URLConnections_ keeps the task alive as
  // long as its record, so the address cannot be reused meanwhile. didReceiveResponse and
  // didReceiveData ignore a connection that has no record, so they count on being called after
  // this point.
  connections_[connection.get()] = ConnectionRecord{event, std::nullopt};
  URLConnections_.push_back(std::move(connection));
}

ZubTextToSpeechManager::ConnectionRecord* ZubTextToSpeechManager::record(
    const platform::HttpTask& connection) {
  auto found = connections_.find(&connection);
  return found == connections_.end() ? nullptr : &found->second;
}

// Removes the record and the owning pointer together, as they must stay in step. Pointers from
// record() are invalid afterwards, and the task may be destroyed unless the caller holds it.
void ZubTextToSpeechManager::forget(const platform::HttpTask& connection) {
  connections_.erase(&connection);
  URLConnections_.erase(std::remove_if(URLConnections_.begin(), URLConnections_.end(),
                                       [&](const auto& c) { return c.get() == &connection; }),
                        URLConnections_.end());
}

bool ZubTextToSpeechManager::isSpeakingConnection(const platform::HttpTask& connection) const {
  auto speaking = speakingConnection_.lock();
  return speaking && speaking.get() == &connection;
}

void ZubTextToSpeechManager::didReceiveResponse(platform::HttpTask& connection,
                                                const platform::HttpResponse& response) {
  ConnectionRecord* rec = record(connection);
  if (rec == nullptr) return;
  if (rec->event) {
    rec->event->stopTimerWithName("ResponseWait");
    rec->event->startTimerWithName("FirstByteWait");
  }
  // The record stays but gets no reply, so later data is ignored and didFinishLoading only forgets
  // the connection. The event is recorded here and let go, so that a later failure does not record
  // it twice.
  if (response.statusCode != 200) {
    if (rec->event) {
      rec->event->addStringWithName("errorCode", std::to_string(response.statusCode));
      cancelEvent(rec->event, "responseError");
      rec->event.reset();
    }
    finishSpeaking(httpStatusError(response.statusCode));
    return;
  }
  // Set before the stream starts: when opening fails, logAudioQueueError looks for this reply to
  // mark it for a later playback.
  rec->reply = CollectedReply();
  // With texts A and B under way, B's response arriving first does not start a stream, because A
  // is at the front. The choice is made only here: a reply passed over now is not streamed later
  // but plays once it is complete.
  if (queuedAudioBuffers_.empty() && !URLConnections_.empty() &&
      URLConnections_.front().get() == &connection && !audioData_) {
    speakingConnection_ = URLConnections_.front();
    startAudioStream();
  }
}

void ZubTextToSpeechManager::didReceiveData(platform::HttpTask& connection,
                                            const std::string& data) {
  ConnectionRecord* rec = record(connection);
  if (rec == nullptr || !rec->reply) return;
  if (rec->reply->size == 0 && rec->event) {
    rec->event->stopTimerWithName("FirstByteWait");
    rec->event->startTimerWithName("Receiving");
  }
  // Written as a subtraction so that it cannot overflow; the size never passes kMaxReplyBytes,
  // because a piece that would exceed it is not added.
  if (data.size() > kMaxReplyBytes - rec->reply->size) {
    ZUB_LOG_ERROR("Text to speech: the reply is longer than %zu bytes; it is cut off",
                  kMaxReplyBytes);
    // didFailWithError drops the manager's own pointer to the task, so this one keeps the task
    // alive until the call is over.
    std::shared_ptr<platform::HttpTask> keep = connection.shared_from_this();
    keep->cancel();
    didFailWithError(*keep, connectionError());
    return;
  }
  // The piece is shared by the reply and the playback. It is kept even when streamed, because a
  // playback that fails midway is repeated from the beginning.
  auto piece = std::make_shared<const std::string>(data);
  rec->reply->pieces.push_back(piece);
  rec->reply->size += data.size();
  if (isSpeakingConnection(connection) && streamOpen_) {
    currentEvent_ = rec->event;
    streamAudioData(std::move(piece));
  }
}

void ZubTextToSpeechManager::didFinishLoading(platform::HttpTask& connection) {
  ConnectionRecord* rec = record(connection);
  if (rec != nullptr && rec->reply) {
    std::shared_ptr<ZORMetricEvent> event = rec->event;
    if (event) {
      event->stopTimerWithName("Receiving");
      event->stopTimerWithName("NetworkTotal");
      event->addCounterWithName("networkSuccess", 1);
    }
    // A streamed reply's event stays open here; playbackEnded stops its last timers and records
    // it. The parser is told that the input is complete, and what it holds plays on.
    if (isSpeakingConnection(connection) && streamOpen_) {
      streamOpen_ = false;
      audioData_->finishInput(true);
    } else {
      // A reply that plays later is complete as far as its event goes: it is recorded now (its
      // playback adds nothing to it).
      if (event) {
        event->stopTimerWithName("Total");
        event->addCounterWithName("totalSuccess", 1);
        if (auto metrics = ZubMetricsManager::sharedInstance()) metrics->recordMetricEvent(*event);
      }
      queuedAudioBuffers_.push_back(std::move(*rec->reply));
    }
  }
  // Comes after the reply has been moved to the queue, since it destroys the record that held it.
  forget(connection);
  // A reply that completes while nothing plays starts at once.
  playNextQueuedBuffer();
}

void ZubTextToSpeechManager::didFailWithError(platform::HttpTask& connection,
                                              const platform::Error& error) {
  ZUB_LOG_ERROR("Text to speech: %s", error.toString().c_str());
  ConnectionRecord* rec = record(connection);
  // The event and the playing state are read before forget(), which destroys the record and may
  // release the task that the weak speakingConnection_ refers to.
  std::shared_ptr<ZORMetricEvent> event = rec != nullptr ? rec->event : nullptr;
  const bool playing = isSpeakingConnection(connection) && streamOpen_;
  forget(connection);
  if (playing) {
    // What is enqueued plays to its end, which is reported as a normal end.
    streamOpen_ = false;
    audioData_->finishInput(false);
    // The event is recorded as cancelled below; left in place, it would be recorded again when the
    // remaining audio ends.
    if (currentEvent_ == event) currentEvent_.reset();
  } else {
    // The delegate gets the general connection error; the actual one goes to the log only.
    finishSpeaking(connectionError());
  }
  cancelEvent(event, "ConnectionDidFail");
}

void ZubTextToSpeechManager::cancelSpeech() {
  // Swapped into a local vector so that forget(), if reached from within a cancel, cannot change
  // the vector being walked.
  std::vector<std::shared_ptr<platform::HttpTask>> connections;
  connections.swap(URLConnections_);
  for (const auto& connection : connections) connection->cancel();
  connections_.clear();
  queuedAudioBuffers_.clear();
  // A playback stopped before any audio ends without a report (the caller has stopped counting).
  if (audioData_) cancelled_ = true;
  stopAudioQueueWithFlush(true);
}

// Metric events.

void ZubTextToSpeechManager::cancelEvent(const std::shared_ptr<ZORMetricEvent>& event,
                                         const std::string& reason) {
  // Closes an event as unsuccessful: the reason becomes a counter, the timers are removed so that
  // no unfinished times are recorded, and the event is recorded at once. Callers must drop their
  // other references to it, or it could be recorded again.
  if (!event) return;
  event->addCounterWithName(reason, 1);
  for (const char* timer :
       {"ResponseWait", "Receiving", "NetworkTotal", "Total", "FirstByteWait", "Playback"}) {
    event->removeTimerWithName(timer);
  }
  if (auto metrics = ZubMetricsManager::sharedInstance()) metrics->recordMetricEvent(*event);
}

// Playback.

void ZubTextToSpeechManager::startAudioStream(bool reportBegin) {
  // The flag belongs to one playback; left over from an earlier cancel, it would suppress this
  // one's finish report.
  cancelled_ = false;
  // reportBegin is false for a reply whose begin was already reported before its first playback
  // failed, so the delegate gets one begin for one text.
  if (auto delegate = delegate_.lock(); delegate && reportBegin) {
    delegate->textToSpeechManagerWillBeginSpeaking();
  }
  // The manager owns the playback and the playback gets these callbacks; strong pointers in them
  // would form a cycle that keeps both alive.
  std::weak_ptr<ZubTextToSpeechManager> weak = weak_from_this();
  ZubTextToSpeechPlayback::Events events;
  events.queueStarted = [weak] {
    if (auto self = weak.lock()) self->queueStarted();
  };
  events.ended = [weak] {
    if (auto self = weak.lock()) self->playbackEnded();
  };
  events.endedWithoutAudio = [weak] {
    if (auto self = weak.lock()) self->playbackEndedWithoutAudio();
  };
  events.failed = [weak](const std::string& operation, platform::AudioStatus status) {
    if (auto self = weak.lock()) self->logAudioQueueError(operation, status);
  };
  audioData_ = ZubTextToSpeechPlayback::create(filler_, std::move(events));
  // A status other than zero is a failure. The error path has then already removed audioData_, so
  // streamOpen_ must not be set after it.
  if (platform::AudioStatus status = audioData_->open()) {
    logAudioQueueError("Error opening audio stream", status);
    return;
  }
  streamOpen_ = true;
}

void ZubTextToSpeechManager::streamAudioData(std::shared_ptr<const std::string> data) {
  if (audioData_) audioData_->parse(std::move(data));
}

void ZubTextToSpeechManager::stopAudioQueueWithFlush(bool immediate) {
  if (audioData_) {
    if (immediate) {
      audioData_->stopNow();
    } else {
      audioData_->finishInput(false);
    }
  }
  // Data that still arrives is from now on only collected and no longer parsed.
  streamOpen_ = false;
}

void ZubTextToSpeechManager::logAudioQueueError(const std::string& operation,
                                                platform::AudioStatus status) {
  if (status == platform::kAudioStatusOk) return;
  ZUB_LOG_ERROR("Text to speech: %s (%d)", operation.c_str(), static_cast<int>(status));
  platform::Error error = audioError(operation, status);
  if (currentEvent_) {
    // The event is closed here; the connection's own completion or failure must not record it
    // a second time.
    for (auto& entry : connections_) {
      if (entry.second.event == currentEvent_) entry.second.event.reset();
    }
    cancelEvent(currentEvent_, operation);
    currentEvent_.reset();
  }
  // A reply still arriving is played again whole once it has completed; its text's finish is
  // reported by that playback (or by the connection's failure), so none is reported now.
  auto speaking = speakingConnection_.lock();
  // Not null only while the streamed connection is still loading. Its reply is marked as begun,
  // and the teardown clears speakingConnection_, so the remaining data is just collected and
  // didFinishLoading queues the whole reply. In the other case no later playback will come, and
  // the finish is reported now with the error.
  ConnectionRecord* live = speaking ? record(*speaking) : nullptr;
  if (live != nullptr && live->reply && audioData_) {
    live->reply->begun = true;
    teardownAudioStream(true);
  } else {
    teardownAudioStreamWithError(error, true);
  }
  playNextQueuedBuffer();
}

// Stops Total and starts it again at the moment the audio begins, together with Playback;
// playbackEnded stops both. A queued reply has no current event, as didFinishLoading has already
// recorded it.
void ZubTextToSpeechManager::queueStarted() {
  if (!currentEvent_) return;
  currentEvent_->stopTimerWithName("Total");
  currentEvent_->startTimerWithName("Total");
  currentEvent_->startTimerWithName("Playback");
}

// Records the event first, then tears down, which reports the finish, and only then looks for the
// next reply, since playNextQueuedBuffer starts nothing while audioData_ is set.
void ZubTextToSpeechManager::playbackEnded() {
  if (currentEvent_) {
    currentEvent_->stopTimerWithName("Total");
    currentEvent_->stopTimerWithName("Playback");
    currentEvent_->addCounterWithName("totalSuccess", 1);
    if (auto metrics = ZubMetricsManager::sharedInstance()) {
      metrics->recordMetricEvent(*currentEvent_);
    }
  }
  currentEvent_.reset();
  teardownAudioStreamWithError(std::nullopt);
  playNextQueuedBuffer();
}

void ZubTextToSpeechManager::playbackEndedWithoutAudio() {
  // Nothing was handed to the queue (a reply without audio, a connection lost before the first
  // buffer, or a cancel): the parser and the queue go. The begin that was reported gets its
  // finish, except after a cancel.
  if (!audioData_) return;
  currentEvent_.reset();
  if (cancelled_) {
    teardownAudioStream(true);
  } else {
    teardownAudioStreamWithError(std::nullopt, true);
  }
  playNextQueuedBuffer();
}

// Ends the current playback and reports it. The check for audioData_ prevents a second finish for
// a playback that is already gone. The delegate is called after the teardown, so it finds the
// manager without a playback.
void ZubTextToSpeechManager::teardownAudioStreamWithError(
    const std::optional<platform::Error>& error, bool immediate) {
  if (!audioData_) return;
  teardownAudioStream(immediate);
  finishSpeaking(error);
}

// Clears all the state of the current playback together. A speakingConnection_ left behind would
// make a later playback error look as if it belonged to that connection.
void ZubTextToSpeechManager::teardownAudioStream(bool immediate) {
  if (!audioData_) return;
  audioData_->teardown(immediate);
  audioData_.reset();
  streamOpen_ = false;
  speakingConnection_.reset();
}

void ZubTextToSpeechManager::playNextQueuedBuffer() {
  // A start that fails at once (the parser cannot be opened) tears down and comes back here;
  // the loop below goes on with the next reply instead.
  if (startingQueuedReply_) return;
  startingQueuedReply_ = true;
  while (!audioData_ && !queuedAudioBuffers_.empty()) {
    // Taken out of the queue before the start, because the start calls the delegate, which may
    // call cancelSpeech and empty the queue.
    CollectedReply reply = std::move(queuedAudioBuffers_.front());
    queuedAudioBuffers_.erase(queuedAudioBuffers_.begin());
    startAudioStream(!reply.begun);
    // With A and B waiting and A failing to open, the error path reports A's finish and its nested
    // call returns at the guard; this line then goes on with B.
    if (!audioData_ || !streamOpen_) continue;
    for (auto& piece : reply.pieces) audioData_->parse(std::move(piece));
    audioData_->finishInput(true);
    // The whole reply has been handed over, so no connection may add data to this playback.
    streamOpen_ = false;
  }
  startingQueuedReply_ = false;
}

// Without a living delegate the report is dropped. No error means a normal end.
void ZubTextToSpeechManager::finishSpeaking(const std::optional<platform::Error>& error) {
  if (auto delegate = delegate_.lock())
    delegate->textToSpeechManagerDidFinishSpeakingWithError(error);
}
