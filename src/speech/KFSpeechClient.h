#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/BoundStreamPair.h"
#include "platform/HttpClient.h"
#include "platform/OutputStream.h"
#include "platform/StreamDelegate.h"
#include "platform/Task.h"
#include "speech/AudioStreamBasicDescription.h"
#include "speech/KFAudioRecordingOrchestatorDelegate.h"
#include "speech/KFAudioRecordingOrchestrator.h"
#include "speech/KFCredential.h"
#include "speech/KFEncoder.h"
#include "speech/KFMetricsCollector.h"
#include "speech/KFMultipartInputStream.h"
#include "speech/KFSpeechClientDelegate.h"
#include "speech/KFSpeechRequest.h"
#include "speech/KFStreamingConnectionOrchestrator.h"
#include "speech/KFStreamingConnectionOrchestratorDelegate.h"
#include "speech/KFVADConfig.h"
#include "speech/KFVADHandler.h"

struct KFVadModel;

// Runs one spoken request from the first microphone buffer to the recognised text: captures
// 16 kHz mono PCM in 20 ms buffers, runs the voice-activity detector over each, encodes 20 ms
// Opus frames and streams them, while the user still speaks, as the audio part of a chunked
// multipart POST; enforces the connection, no-speech, maximum-speech and response time-outs;
// records the request's metrics; reports to its delegate on the main loop; and lets the request
// parse the answer and tell its own delegate.
//
//   auto client = KFSpeechClient::create(request, presignedURL, KFVADConfig::init());
//   client->setDelegate(screen);
//   client->startListening();
//   ...                          // later: stopListening() or cancel()
//
// One request per client. Public calls and every delegate callback on the main loop; captured
// buffers are handled on the input queue's thread. Destroying the client stops its capture, its
// connection and its time-outs.
class KFSpeechClient : public std::enable_shared_from_this<KFSpeechClient>,
                       public KFAudioRecordingOrchestatorDelegate,
                       public KFStreamingConnectionOrchestratorDelegate,
                       public platform::StreamDelegate {
 public:
  static constexpr double kBufferDuration = 0.02;
  static constexpr uint64_t kOutputBitrate = 32000;
  static constexpr uint64_t kComplexity = 10;

  // nullptr when the request is null. Without a pre-signed URL the client builds (and, with a
  // credential, signs) the endpoint from the request. `vadModel` replaces the detector's
  // built-in model (tests and tools); it must outlive the client.
  static std::shared_ptr<KFSpeechClient> create(std::shared_ptr<KFSpeechRequest> request,
                                                std::shared_ptr<const KFCredential> credential,
                                                std::optional<std::string> presignedURL,
                                                std::shared_ptr<KFVADConfig> vadConfig,
                                                const KFVadModel* vadModel = nullptr);
  static std::shared_ptr<KFSpeechClient> create(std::shared_ptr<KFSpeechRequest> request,
                                                std::shared_ptr<KFVADConfig> vadConfig) {
    return create(std::move(request), nullptr, std::nullopt, std::move(vadConfig));
  }
  static std::shared_ptr<KFSpeechClient> create(std::shared_ptr<KFSpeechRequest> request,
                                                std::shared_ptr<const KFCredential> credential,
                                                std::shared_ptr<KFVADConfig> vadConfig) {
    return create(std::move(request), std::move(credential), std::nullopt, std::move(vadConfig));
  }
  static std::shared_ptr<KFSpeechClient> create(std::shared_ptr<KFSpeechRequest> request,
                                                std::string presignedURL,
                                                std::shared_ptr<KFVADConfig> vadConfig) {
    return create(std::move(request), nullptr, std::move(presignedURL), std::move(vadConfig));
  }
  ~KFSpeechClient() override;
  KFSpeechClient(const KFSpeechClient&) = delete;
  KFSpeechClient& operator=(const KFSpeechClient&) = delete;

  // The metrics mode of the speech library (KFMetricsCollector::configure).
  static void configureMetrics(int64_t mode) { KFMetricsCollector::configure(mode); }

  std::shared_ptr<KFSpeechClientDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KFSpeechClientDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  const std::shared_ptr<KFSpeechRequest>& speechRequest() const { return speechRequest_; }

  // Starts capture and the streaming request; nothing when already listening or once started.
  void startListening();
  // Ends capture; every captured packet and the closing boundary are still sent; the answer is
  // still awaited. Nothing when not listening.
  void stopListening();
  // Abandons the request: the delegate hears nothing more.
  void cancel();

  bool isListening() const { return isListening_.load(); }
  bool isStartpointed() const { return isStartpointed_.load(); }
  bool isEndpointed() const { return isEndpointed_.load(); }
  bool shouldProcessAudio() const { return shouldProcessAudio_.load(); }

  // The multipart boundary of this client's request.
  const std::string& boundary() const { return mBoundary; }

  // Makes the bound stream pair that carries the encoded audio into the request body, given its
  // buffer size; platform::BoundStreamPair::create unless replaced (tests and tools), before
  // startListening().
  using StreamPairFactory = std::function<platform::BoundStreamPair(size_t bufferSize)>;
  void setStreamPairFactory(StreamPairFactory factory) { streamPairFactory_ = std::move(factory); }

  // KFAudioRecordingOrchestatorDelegate
  void didReadyForRecording() override;
  void didStartRecording() override;
  void didRecordAudio(const void* bytes, uint64_t length) override;
  void didStopRecording() override;
  void didDetectSoundLevelChange(double level) override;
  // Both the recorder's and the connection's errors, and the time-outs: the error path.
  void didHaveError(const platform::Error& error) override;

  // KFStreamingConnectionOrchestratorDelegate
  void didFinish() override;
  bool allowRequestForURLConnection(const platform::ServerTrust& trust) override;

  // platform::StreamDelegate: the producer end of the body.
  void handleEvent(platform::OutputStream& stream, platform::StreamEvent event) override;

 private:
  KFSpeechClient() = default;

  void prepareForStreaming();
  void startStreaming();
  void saveAndStreamAudio(const uint8_t* bytes, size_t length);
  // Writes pending packets (and, when closing, the footer) while the stream has room.
  void writePendingToProducerStream();
  // Stops feeding the body: with `drain`, pending packets and the footer are still written as
  // room appears, and the stream is closed after them; without, it is closed at once.
  void cleanupProducerStream(bool drain);
  void closeProducerNow();
  void closeConsumerStream();
  void cancelConnection();
  void cancelTimeouts();
  void handleConnectionTimeout();
  void handleResponseTimeout();
  void handleNoSpeechTimeout();
  void handleMaxSpeechTimeout();
  void finishMetricsWithSuccessfulRequest(bool successful);
  void sendDirectError(const platform::Error& error);
  template <class F>
  void postToDelegate(F call);

  std::weak_ptr<KFSpeechClientDelegate> delegate_;
  std::shared_ptr<KFSpeechRequest> speechRequest_;
  std::atomic<bool> isListening_{false};
  std::atomic<bool> isStartpointed_{false};
  std::atomic<bool> isEndpointed_{false};
  std::atomic<bool> shouldProcessAudio_{false};

  std::optional<std::string> mPresignedURL;
  std::shared_ptr<const KFCredential> mCredential;
  AudioStreamBasicDescription mAudioStreamFormat;
  std::shared_ptr<KFAudioRecordingOrchestrator> mRecordingOrchestrator;
  std::mutex bufferMutex_;  // the two buffers and the compressed count
  std::vector<uint8_t> mRecordedAudioBuffer;
  std::vector<uint8_t> mProducerBuffer;
  uint64_t mNumOfBytesCompressed = 0;
  uint64_t mNumOfBytesSent = 0;  // main loop
  std::shared_ptr<platform::OutputStream> mProducerStream;
  std::shared_ptr<platform::InputStream> mConsumerStream;
  std::shared_ptr<KFMultipartInputStream> mMultipartInputStream;
  std::shared_ptr<platform::HttpTask> mStreamingConnection;
  std::shared_ptr<KFStreamingConnectionOrchestrator> orchestrator_;
  std::string mBoundary;
  std::atomic<double> mRecordingStartTime{0};
  double mAudioStartpointedTime = 0;  // capture thread
  std::shared_ptr<KFMetricsCollector> mMetricsCollector;
  std::unique_ptr<KFVADHandler> mVADHandler;
  bool mIsNoSpeechTimeoutFired = false;  // capture thread
  std::shared_ptr<KFEncoder> mEncoder;
  size_t frameBytes_ = 640;

  platform::TaskHandle connectionTimeout_;
  platform::TaskHandle responseTimeout_;
  bool started_ = false;
  bool ended_ = false;  // a result or an error ended the request, or it was cancelled
  bool closingProducer_ = false;
  std::string footer_;
  size_t footerBytesSent_ = 0;
  StreamPairFactory streamPairFactory_;
};
