#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/tts/ZubTextToSpeechManagerDelegate.h"
#include "app/tts/ZubTextToSpeechPlayback.h"
#include "metrics/ZORMetricEvent.h"
#include "platform/Error.h"
#include "platform/HttpRequest.h"
#include "platform/HttpResponse.h"
#include "platform/HttpTask.h"
#include "platform/HttpTaskDelegate.h"
#include "platform/SerialQueue.h"
#include "platform/Url.h"

// The application's client of the text-to-speech service. There is one per process
// (sharedInstance()). It holds the short-lived service parameters that each answer reply
// brings; a request can be signed only while the endpoint, access key, signing key, region and
// date are all known (canSpeak()).
//
// speakString() signs a request for a text ("VKS4-HMAC-SHA256") and sends it; the MP3 reply of
// the first request plays while it arrives, the replies of later requests are collected whole
// and play one after another, in the order they completed: at once when nothing plays,
// otherwise when the playback before them ends, fails or turns out to hold no audio. The
// delegate hears one begin and one finish per text (a cancel before any audio was handed to
// the output leaves out the finish; a refused or failed request is a finish alone): a reply
// whose playback failed while it was still arriving is played again whole once it has
// completed, and only that second playback (or the connection's failure) reports the text's
// finish. cancelSpeech() stops everything at once. Every request has a "TextToSpeech" metric event,
// recorded once: at the end of the playback of a reply played as it arrives, when the download
// of a reply that waits to play completes, or when the request or its playback fails.
//
// The parameters are written on the storage queue and read on the main thread when a request
// is signed. One lock guards them: an update of several parameters runs whole under it
// (updateParameters), and a request build reads one consistent set (parameters(), or
// withParameters for work that must run under the lock), so a request is never signed with a
// key from one reply and a date from another.
//
//   ZubTextToSpeechManager::sharedInstance()->updateParameters([&](auto& p) {
//     p.signingKey = key;
//     p.date = date;
//   });
//
// Parameters and canSpeak(): any thread. Speaking, cancelling and the delegate: main loop only.
class ZubTextToSpeechManager : public std::enable_shared_from_this<ZubTextToSpeechManager> {
 public:
  static constexpr const char* kErrorDomain = "ZubTextToSpeechManagerErrorDomain";
  static constexpr long kAudioErrorCode = 1006;
  static constexpr long kConnectionErrorCode = 1007;
  static constexpr const char* kSignatureScheme = "VKS4-HMAC-SHA256";
  static constexpr const char* kSignedHeaders = "content-type;date;host;request-client-id";
  // A reply is held whole in memory; a longer one is cut off as a failed connection.
  static constexpr size_t kMaxReplyBytes = 16u << 20;

  // Starts a connection for a signed request and reports to `delegate` (tests replace it).
  using ConnectionStarter = std::function<std::shared_ptr<platform::HttpTask>(
      platform::HttpRequest request, std::shared_ptr<platform::HttpTaskDelegate> delegate)>;

  // The service parameters; an empty string or an absent endpoint is not set.
  struct Parameters {
    std::optional<platform::Url> endpoint;  // TTSEndpoint
    std::string region;                     // TTSRegion
    std::string accessKey;                  // TTSAccessKey
    std::string signingKey;                 // TTSSigningKey, hexadecimal
    std::string voice;                      // TTSVoice, optional
    std::string date;                       // TTSDate
  };

  // Made on first call, once, whatever the thread.
  static std::shared_ptr<ZubTextToSpeechManager> sharedInstance();

  ZubTextToSpeechManager();
  ~ZubTextToSpeechManager();
  ZubTextToSpeechManager(const ZubTextToSpeechManager&) = delete;
  ZubTextToSpeechManager& operator=(const ZubTextToSpeechManager&) = delete;

  // Each accessor takes the lock for itself alone.
  std::optional<platform::Url> TTSEndpoint() const;
  void setTTSEndpoint(std::optional<platform::Url> endpoint);
  std::string TTSRegion() const;
  void setTTSRegion(std::string region);
  std::string TTSAccessKey() const;
  void setTTSAccessKey(std::string accessKey);
  std::string TTSSigningKey() const;
  void setTTSSigningKey(std::string signingKey);
  std::string TTSVoice() const;
  void setTTSVoice(std::string voice);
  std::string TTSDate() const;
  void setTTSDate(std::string date);

  // A copy of every parameter, taken under the lock.
  Parameters parameters() const;
  // Changes the parameters in one step under the lock. `change` must not call back into this
  // object.
  void updateParameters(const std::function<void(Parameters&)>& change);
  // Runs `read` under the lock (for a request build that must not interleave with an update).
  // `read` must not call back into this object.
  void withParameters(const std::function<void(const Parameters&)>& read) const;

  // True exactly when endpoint, access key, signing key, region and date are all set, the date
  // holds at least the eight characters of the scope's date, and the endpoint is https (or http
  // to a loopback address): the request carries the install identifier and a signature. The
  // voice is not needed.
  bool canSpeak() const;
  static bool canSpeak(const Parameters& parameters);

  std::shared_ptr<ZubTextToSpeechManagerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ZubTextToSpeechManagerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // Signs a request for `text` and sends it; nothing at all when canSpeak() is false.
  void speakString(const std::string& text);
  // Stops everything at once: every connection is cancelled, queued replies are dropped and the
  // playback stops (a playback whose audio had started still reports its end; one that had not
  // reports nothing more).
  void cancelSpeech();

  // The request body for `text` under `voice` ("Wren" when empty).
  static std::string payloadForText(const std::string& text, const std::string& voice);
  // The signed request for `payload` with the current parameters (taken in one step) and the
  // install identifier. `date` is not used: the signature always uses TTSDate.
  platform::HttpRequest signedTTSRequestForPayload(const std::string& payload, double date) const;
  // The same from given parameters and install identifier.
  static platform::HttpRequest signedRequest(const Parameters& parameters,
                                             const std::string& payload,
                                             const std::string& installIdentifier);
  // SHA-256 of the text's bytes, as 32 raw bytes.
  static std::string hashString(const std::string& text);
  static std::string hash(const std::string& data);
  static std::string sha256HMacWithData(const std::string& data, const std::string& key);

  // Tests: how connections are started (nullptr: the shared HTTP client).
  void setConnectionStarter(ConnectionStarter starter) { starter_ = std::move(starter); }
  // Tests and measurements: the number of open connections and of replies waiting to play.
  size_t connectionCount() const { return URLConnections_.size(); }
  size_t queuedReplyCount() const { return queuedAudioBuffers_.size(); }
  // True from the start of a playback until its teardown.
  bool isPlaying() const { return audioData_ != nullptr; }

  // Connection events (main loop), as the connections report them.
  void didReceiveResponse(platform::HttpTask& connection, const platform::HttpResponse& response);
  void didReceiveData(platform::HttpTask& connection, const std::string& data);
  void didFinishLoading(platform::HttpTask& connection);
  void didFailWithError(platform::HttpTask& connection, const platform::Error& error);

 private:
  // The bytes of a reply as they arrived, piece by piece (never copied into one block on the
  // main loop).
  struct CollectedReply {
    std::vector<std::shared_ptr<const std::string>> pieces;
    size_t size = 0;
    bool begun = false;  // its playback as it arrived failed: the begin was already reported
  };
  struct ConnectionRecord {
    std::shared_ptr<ZORMetricEvent> event;
    std::optional<CollectedReply> reply;  // of a 200 reply
  };

  ConnectionRecord* record(const platform::HttpTask& connection);
  void forget(const platform::HttpTask& connection);
  bool isSpeakingConnection(const platform::HttpTask& connection) const;
  void cancelEvent(const std::shared_ptr<ZORMetricEvent>& event, const std::string& reason);
  void logAudioQueueError(const std::string& operation, platform::AudioStatus status);
  void startAudioStream(bool reportBegin = true);
  void streamAudioData(std::shared_ptr<const std::string> data);
  void stopAudioQueueWithFlush(bool immediate);
  void teardownAudioStreamWithError(const std::optional<platform::Error>& error,
                                    bool immediate = false);
  // Closes the parser and the queue without any report.
  void teardownAudioStream(bool immediate);
  void playNextQueuedBuffer();
  void queueStarted();
  void playbackEnded();
  void playbackEndedWithoutAudio();
  void finishSpeaking(const std::optional<platform::Error>& error);

  mutable std::mutex mutex_;  // guards parameters_
  Parameters parameters_;

  // Main loop only.
  std::weak_ptr<ZubTextToSpeechManagerDelegate> delegate_;
  ConnectionStarter starter_;
  std::weak_ptr<platform::HttpTask> speakingConnection_;  // of the playback as it arrives, if any
  std::vector<std::shared_ptr<platform::HttpTask>> URLConnections_;
  std::map<const platform::HttpTask*, ConnectionRecord> connections_;
  std::vector<CollectedReply> queuedAudioBuffers_;
  std::shared_ptr<ZORMetricEvent> currentEvent_;
  std::shared_ptr<ZubTextToSpeechPlayback> audioData_;  // the playback in progress
  bool streamOpen_ = false;
  bool cancelled_ = false;            // cancelSpeech() stopped the playback in progress
  bool startingQueuedReply_ = false;  // playNextQueuedBuffer() is running
  std::string installIdentifier_;     // read once
  const std::shared_ptr<platform::SerialQueue> filler_;
};
