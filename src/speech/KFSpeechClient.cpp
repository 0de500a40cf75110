/*
 * Runs one speech request from microphone to answer. Captured buffers pass the voice detector, are
 * encoded into mProducerBuffer on the capture thread, and are written from the main loop into a
 * bound stream pair whose other end feeds the multipart body of an HTTP request. Stopping drains
 * the packets, then the footer, then closes the stream. The request ends once, through didFinish,
 * didHaveError or cancel, and ended_ records that. The two audio buffers are shared between the
 * threads under bufferMutex_; delegate calls and stops decided on the capture thread are posted to
 * the main loop.
 */
#include "speech/KFSpeechClient.h"

#include <span>

#include <opus/opus.h>

#include "platform/BoundStreamPair.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/WeakCall.h"
#include "speech/KFError.h"
#include "speech/KFNetworkAnalyzer.h"
#include "speech/KFOpusEncoder.h"
#include "speech/KFStringUtils.h"
#include "speech/KFURLRequestFactory.h"
#include "speech/KFURLUtils.h"

namespace {

// Compact JSON. Invalid UTF-8 is replaced, since the library's default handler would throw on it.
std::string jsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::shared_ptr<KFSpeechClient> KFSpeechClient::create(
    std::shared_ptr<KFSpeechRequest> request, std::shared_ptr<const KFCredential> credential,
    std::optional<std::string> presignedURL, std::shared_ptr<KFVADConfig> vadConfig,
    const KFVadModel* vadModel) {
  if (!request) return nullptr;
  std::shared_ptr<KFSpeechClient> client(new KFSpeechClient());
  client->speechRequest_ = std::move(request);
  client->mCredential = std::move(credential);
  // An empty presigned URL counts as none, so startStreaming() builds the endpoint itself.
  if (presignedURL && !presignedURL->empty()) client->mPresignedURL = std::move(presignedURL);
  client->mMetricsCollector = KFMetricsCollector::create();
  if (auto& metrics = client->mMetricsCollector) {
    const KFSpeechRequest& r = *client->speechRequest_;
    metrics->addMetadataWithKey("Locale", r.locale());
    metrics->addMetadataWithKey("RequestId", r.requestId());
    metrics->addMetadataWithKey("NetworkType", KFNetworkAnalyzer::stringFromNetworkType(
                                                   KFNetworkAnalyzer::getNetworkType()));
    metrics->addMetadataWithKey("Carrier", KFNetworkAnalyzer::getCarrier());
  }
  client->mAudioStreamFormat = monoSigned16BitPcm();
  client->mVADHandler =
      std::make_unique<KFVADHandler>(std::move(vadConfig), client->mAudioStreamFormat, vadModel);
  client->mBoundary = KFStringUtils::generateBoundary();
  // May be null when the settings are refused; startListening() reports that, as no delegate is
  // told anything during creation.
  client->mEncoder = KFOpusEncoder::create(client->mAudioStreamFormat, kBufferDuration,
                                           kOutputBitrate, kComplexity);
  // Must equal the encoder's own frame, or each encode() call would pad a short frame with silence
  // inside the speech.
  client->frameBytes_ =
      static_cast<size_t>(client->mAudioStreamFormat.mSampleRate * kBufferDuration *
                          client->mAudioStreamFormat.mBytesPerFrame);
  return client;
}

// Quiet teardown: neither the delegate nor the metrics hear of it. The capture thread is joined
// before the encoder and the voice detector go, because didRecordAudio() uses both.
KFSpeechClient::~KFSpeechClient() {
  cancelTimeouts();
  if (mRecordingOrchestrator) {
    mRecordingOrchestrator->setDelegate({});
    mRecordingOrchestrator->stopRecording();  // joins the capture thread
  }
  if (mStreamingConnection) mStreamingConnection->cancel();
  if (mProducerStream) {
    mProducerStream->setDelegate({});
    mProducerStream->close();
  }
  if (mConsumerStream) mConsumerStream->close();
  if (mEncoder) mEncoder->destroy();
  if (mVADHandler) mVADHandler->tearDown();
}

// Runs call later on the main loop, from whichever thread it is posted. The client is held weakly
// and the delegate looked up only when the call runs, so calls still queued when cancel() clears
// the delegate reach nobody.
template <class F>
void KFSpeechClient::postToDelegate(F call) {
  std::weak_ptr<KFSpeechClient> weak = weak_from_this();
  platform::RunLoop::main().post([weak, call = std::move(call)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    if (auto delegate = self->delegate_.lock()) call(*delegate);
  });
}

// Calls the delegate at once and leaves the request as it is: ended_, the timers and the streams
// are untouched. didHaveError() is the one that ends the request.
void KFSpeechClient::sendDirectError(const platform::Error& error) {
  if (auto delegate = delegate_.lock()) delegate->didHaveError(error);
}

void KFSpeechClient::startListening() {
  // started_ is not set back, so a client serves one request; starting again after a stop does
  // nothing.
  if (isListening_.load() || started_) return;
  started_ = true;
  if (mMetricsCollector) {
    if (auto device = speechRequest_->device()) mMetricsCollector->setDeviceId(device->deviceId());
    mMetricsCollector->startTimerWithName("TotalRequestTime");
    mMetricsCollector->startTimerWithName("StartListeningToStartProcessingAudioTime");
  }
  // Set before anything can fail or record: didRecordAudio() drops buffers without it, and
  // stopListening(), which error handling relies on, would return early.
  isListening_.store(true);
  mVADHandler->setup();
  if (!mEncoder) {
    // The encoder refused its settings before the codec was asked.
    didHaveError(KFError::audioQueueFailed("Opus encoder create", OPUS_BAD_ARG));
    return;
  }
  // The codec must exist before recording starts, since the capture thread encodes as soon as
  // buffers arrive.
  mEncoder->create();
  // Only the Opus encoder can tell whether its codec was made; another kind is taken as ready.
  if (auto opus = std::dynamic_pointer_cast<KFOpusEncoder>(mEncoder); opus && !opus->isCreated()) {
    didHaveError(KFError::audioQueueFailed("Opus encoder create", opus->createStatus()));
    return;
  }
  prepareForStreaming();
  // A set-up error has ended the request already: no connection that can only fail later.
  if (ended_) return;
  startStreaming();
}

void KFSpeechClient::prepareForStreaming() {
  {
    std::lock_guard lock(bufferMutex_);
    mRecordedAudioBuffer.clear();
    mProducerBuffer.clear();
  }
  shouldProcessAudio_.store(true);
  // A provisional start for the no-speech limit; didStartRecording() moves it to the moment
  // capture really begins, so start-up time does not count as silence.
  mRecordingStartTime.store(platform::nowSeconds());
  mRecordingOrchestrator =
      KFAudioRecordingOrchestrator::create(mAudioStreamFormat, kBufferDuration);
  if (!mRecordingOrchestrator) return;
  // The delegate goes in before recording starts, so the first callbacks are not lost.
  mRecordingOrchestrator->setDelegate(weak_from_this());
  mRecordingOrchestrator->startRecording();
}

void KFSpeechClient::didReadyForRecording() {
  postToDelegate([](KFSpeechClientDelegate& d) { d.didReadyForRecording(); });
}

void KFSpeechClient::didStartRecording() {
  mRecordingStartTime.store(platform::nowSeconds());
  if (mMetricsCollector) {
    mMetricsCollector->stopTimerWithName("StartListeningToStartProcessingAudioTime");
  }
  postToDelegate([](KFSpeechClientDelegate& d) { d.didStartRecording(); });
}

void KFSpeechClient::didDetectSoundLevelChange(double level) {
  postToDelegate([level](KFSpeechClientDelegate& d) { d.didDetectSoundLevelChange(level); });
}

void KFSpeechClient::startStreaming() {
  std::string endpoint;
  // A presigned URL is used as it stands. Otherwise the endpoint is built and, with a credential,
  // signed; the check below catches a failure of either step.
  if (mPresignedURL) {
    endpoint = *mPresignedURL;
  } else {
    auto built = KFURLUtils::buildEndpointForRequest(speechRequest_, mCredential);
    if (built && mCredential) built = KFURLUtils::hmacSHA1SignURL(built.value(), mCredential);
    if (!built) {
      sendDirectError(built.error());
      return;
    }
    endpoint = built->absoluteString();
  }
  const std::string parameters = jsonText(speechRequest_->dictionaryDescription());
  std::optional<std::string> context;
  if (const auto& clientContext = speechRequest_->clientContext())
    context = jsonText(*clientContext);

  const double connectionSeconds = speechRequest_->timeouts().connectionTimeoutSecs();
  // The connection timer covers all the set-up below and is cancelled when the producer stream
  // reports that it is open.
  connectionTimeout_ = platform::RunLoop::main().postAfter(
      connectionSeconds,
      platform::weakCall(weak_from_this(), &KFSpeechClient::handleConnectionTimeout));

  // Normally the pair holds one recording buffer; without a recorder it holds 1024 bytes.
  const size_t pairSize = mRecordingOrchestrator
                              ? mRecordingOrchestrator->bufferSizeForDuration(kBufferDuration)
                              : 1024;
  platform::BoundStreamPair pair;
  if (streamPairFactory_) pair = streamPairFactory_(pairSize);
  // A factory that returns only half a pair is treated like no factory.
  if (!pair.input || !pair.output) pair = platform::BoundStreamPair::create(pairSize);
  mConsumerStream = pair.input;
  mProducerStream = pair.output;
  // Set before open(), so that the open event, which stops the connection timer, finds its
  // receiver.
  mProducerStream->setDelegate(weak_from_this());
  mProducerStream->open();
  mMultipartInputStream = KFMultipartInputStream::create(
      mConsumerStream, mBoundary, mEncoder->contentType(), parameters, context);
  // The footer is kept here because this class writes it itself, behind the last packet.
  if (mMultipartInputStream) footer_ = mMultipartInputStream->footerData();

  orchestrator_ = KFStreamingConnectionOrchestrator::create(speechRequest_);
  platform::HttpRequest request = KFURLRequestFactory::multipartRequestWithEndpoint(
      endpoint, mBoundary, mMultipartInputStream, speechRequest_->headers());
  std::weak_ptr<KFStreamingConnectionOrchestrator> weakOrchestrator = orchestrator_;
  // The verdict is the main loop's; the connection waits for it without holding up the network.
  request.deferredTrustHook = [weakOrchestrator](const platform::ServerTrust& trust,
                                                 std::function<void(bool)> decide) {
    platform::RunLoop::main().post([weakOrchestrator, trust, decide = std::move(decide)] {
      auto orchestrator = weakOrchestrator.lock();
      // decide is called even when the orchestrator is gone, then with false, so the connection is
      // not left waiting for a verdict.
      decide(orchestrator && orchestrator->allowServer(trust));
    });
  };
  if (mMetricsCollector) mMetricsCollector->startTimerWithName("ConnectionTime");
  mStreamingConnection = platform::HttpClient::shared()->start(std::move(request), orchestrator_);
  if (!mStreamingConnection) {
    if (mMetricsCollector) mMetricsCollector->requestConnectionFailed();
    return;
  }
  orchestrator_->setDelegate(weak_from_this());
  orchestrator_->setOriginalConnection(mStreamingConnection);
}

void KFSpeechClient::handleEvent(platform::OutputStream& stream, platform::StreamEvent event) {
  // Once closeProducerNow() has dropped the stream, an event still on its way from it is ignored.
  if (&stream != mProducerStream.get()) return;
  switch (event) {
    case platform::StreamEvent::OpenCompleted:
      if (mMetricsCollector) mMetricsCollector->stopTimerWithName("ConnectionTime");
      if (connectionTimeout_) connectionTimeout_->cancel();
      connectionTimeout_.reset();
      break;
    case platform::StreamEvent::HasSpaceAvailable:
      // Resumes a write that stopped for lack of room, including the footer after stopListening().
      writePendingToProducerStream();
      break;
    case platform::StreamEvent::ErrorOccurred:
      sendDirectError(KFError::producerStreamError());
      break;
    default:
      break;
  }
}

// Runs on the capture thread for each buffer. The detector sees the samples first, and its new
// state decides whether this same buffer is sent. Anything that stops the recording is posted to
// the main loop: stopRecording() joins this thread, so calling it from here would make the thread
// wait for itself.
void KFSpeechClient::didRecordAudio(const void* bytes, uint64_t length) {
  if (!isListening_.load() || !shouldProcessAudio_.load()) return;
  mVADHandler->processSamples(bytes, length);
  const int64_t state = mVADHandler->state();
  const double now = platform::nowSeconds();
  const auto* data = static_cast<const uint8_t*>(bytes);
  const KFSpeechRecognitionTimeouts& timeouts = speechRequest_->timeouts();
  std::weak_ptr<KFSpeechClient> weak = weak_from_this();
  switch (state) {
    case KFVADHandler::kEndpointed:
      isEndpointed_.store(true);
      // Closes the gate at once, so buffers arriving before the posted stop runs are dropped and
      // the stop is posted once.
      shouldProcessAudio_.store(false);
      platform::RunLoop::main().post(platform::weakCall(weak, &KFSpeechClient::stopListening));
      break;
    case KFVADHandler::kSpeechStarted:
      saveAndStreamAudio(data, length);
      if (!isStartpointed_.load()) {
        isStartpointed_.store(true);
        // The speech limit counts from the first buffer in which the detector reports speech. With
        // a limit of 30 s and a start at 100 s, a buffer at 130.5 s triggers the time-out after it
        // has been saved.
        mAudioStartpointedTime = now;
      } else if (now - mAudioStartpointedTime > timeouts.maxSpeechTimeoutSecs() &&
                 !isEndpointed_.load()) {
        shouldProcessAudio_.store(false);
        platform::RunLoop::main().post(
            platform::weakCall(weak, &KFSpeechClient::handleMaxSpeechTimeout));
      }
      break;
    case KFVADHandler::kWaitingForSpeech:
      // The flag makes the notice fire once per client. Until speech starts, waiting audio is
      // streamed as well, so the beginning of a word is not cut off.
      if (now - mRecordingStartTime.load() > timeouts.noSpeechTimeoutSecs() &&
          !mIsNoSpeechTimeoutFired) {
        mIsNoSpeechTimeoutFired = true;
        platform::RunLoop::main().post(
            platform::weakCall(weak, &KFSpeechClient::handleNoSpeechTimeout));
      } else {
        saveAndStreamAudio(data, length);
      }
      break;
    default:
      break;
  }
}

// Called on the capture thread; encoding happens here, writing on the main loop. Both buffers keep
// everything from the start, and counters mark how far each has been used. With 640-byte frames, a
// first buffer of 1000 bytes gives one packet and leaves 360; a second makes 1360, which gives two
// more and leaves 80.
void KFSpeechClient::saveAndStreamAudio(const uint8_t* bytes, size_t length) {
  std::vector<uint8_t> pcm(bytes, bytes + length);
  {
    std::lock_guard lock(bufferMutex_);
    mRecordedAudioBuffer.insert(mRecordedAudioBuffer.end(), bytes, bytes + length);
    // Whole frames only; the rest of a buffer waits for the next one.
    while (mRecordedAudioBuffer.size() - mNumOfBytesCompressed >= frameBytes_) {
      auto packet = mEncoder->encode(std::span<const uint8_t>(
          mRecordedAudioBuffer.data() + mNumOfBytesCompressed, frameBytes_));
      if (packet && !packet->empty()) {
        mProducerBuffer.insert(mProducerBuffer.end(), packet->begin(), packet->end());
      }
      // Advances even when the encoder gave nothing, otherwise the loop would retry the same frame
      // forever.
      mNumOfBytesCompressed += frameBytes_;
    }
  }
  std::weak_ptr<KFSpeechClient> weak = weak_from_this();
  platform::RunLoop::main().post([weak, pcm = std::move(pcm)] {
    auto self = weak.lock();
    if (!self) return;
    self->writePendingToProducerStream();
    // The delegate gets the raw PCM, not the packets.
    if (auto delegate = self->delegate_.lock()) delegate->didReceiveBuffer(pcm);
  });
}

// Writes what the stream will take and remembers the position, so it can be called at any moment
// and continues where it stopped. Main loop only: mNumOfBytesSent is advanced outside the lock. If
// 200 bytes are pending and 150 are accepted, the next round copies from byte 150.
void KFSpeechClient::writePendingToProducerStream() {
  if (!mProducerStream) return;
  std::vector<uint8_t> pending;
  while (mProducerStream && mProducerStream->hasSpaceAvailable()) {
    {
      std::lock_guard lock(bufferMutex_);
      if (mNumOfBytesSent >= mProducerBuffer.size()) break;
      // Copied so that the lock is free during the write and the capture thread can go on
      // appending.
      pending.assign(mProducerBuffer.begin() + static_cast<std::ptrdiff_t>(mNumOfBytesSent),
                     mProducerBuffer.end());
    }
    const long written = mProducerStream->write(pending.data(), pending.size());
    if (written < 0) {
      sendDirectError(KFError::producerWriteFailed(static_cast<int32_t>(written)));
      return;
    }
    if (written == 0) return;
    mNumOfBytesSent += static_cast<uint64_t>(written);
  }
  // While listening continues, an emptied buffer only means waiting for more audio; the footer and
  // the close come after a drain has been asked for.
  if (!closingProducer_ || !mProducerStream) return;
  {
    std::lock_guard lock(bufferMutex_);
    if (mNumOfBytesSent < mProducerBuffer.size()) return;  // packets first
  }
  // The footer can also go out in pieces, with footerBytesSent_ carrying the position to the next
  // call.
  while (footerBytesSent_ < footer_.size() && mProducerStream->hasSpaceAvailable()) {
    const long written =
        mProducerStream->write(reinterpret_cast<const uint8_t*>(footer_.data()) + footerBytesSent_,
                               footer_.size() - footerBytesSent_);
    if (written < 0) {
      sendDirectError(KFError::footerWriteFailed(written));
      return;
    }
    if (written == 0) return;
    footerBytesSent_ += static_cast<size_t>(written);
  }
  // Closing the producer marks the end of the request body. With an empty footer this happens as
  // soon as the packets are gone.
  if (footerBytesSent_ >= footer_.size()) closeProducerNow();
}

// Ends the capture but not the request: the connection stays open for the answer. A second call
// returns at once, so an endpoint, a time-out and the user may all ask for it.
void KFSpeechClient::stopListening() {
  if (!isListening_.load()) return;
  if (mMetricsCollector) mMetricsCollector->startTimerWithName("EndpointToResponseTime");
  isListening_.store(false);
  // The capture ends first (its thread joined), so every buffer it took is in the body.
  if (mRecordingOrchestrator) mRecordingOrchestrator->stopRecording();
  cleanupProducerStream(true);
  // Packets already in mProducerBuffer no longer need the codec, even if they are still being
  // written.
  if (mEncoder) mEncoder->destroy();
  mVADHandler->tearDown();
}

// With drain, the stream may stay open after this returns; later space events finish the packets
// and the footer. Without it, unsent bytes are given up.
void KFSpeechClient::cleanupProducerStream(bool drain) {
  if (!mProducerStream) return;
  if (!drain) {
    closeProducerNow();
    return;
  }
  closingProducer_ = true;
  writePendingToProducerStream();
}

void KFSpeechClient::closeProducerNow() {
  if (!mProducerStream) return;
  // The delegate is removed first, so closing cannot call back into handleEvent().
  mProducerStream->setDelegate({});
  mProducerStream->close();
  mProducerStream.reset();
}

void KFSpeechClient::closeConsumerStream() {
  if (mConsumerStream) mConsumerStream->close();
  mConsumerStream.reset();
}

void KFSpeechClient::cancelConnection() {
  if (mStreamingConnection) mStreamingConnection->cancel();
  mStreamingConnection.reset();
}

void KFSpeechClient::cancelTimeouts() {
  if (connectionTimeout_) connectionTimeout_->cancel();
  if (responseTimeout_) responseTimeout_->cancel();
  connectionTimeout_.reset();
  responseTimeout_.reset();
}

// The wait for an answer is timed from the end of the recording. A request that has already ended
// gets no timer, since nothing would be left to time out.
void KFSpeechClient::didStopRecording() {
  if (!ended_) {
    responseTimeout_ = platform::RunLoop::main().postAfter(
        speechRequest_->timeouts().responseTimeoutSecs(),
        platform::weakCall(weak_from_this(), &KFSpeechClient::handleResponseTimeout));
  }
  // Only the voice detector sets isEndpointed_, so a stop by the speech limit or by the caller is
  // reported as a plain one.
  if (isEndpointed_.load()) {
    postToDelegate([](KFSpeechClientDelegate& d) { d.didStopRecordingByEndpointer(); });
  } else {
    postToDelegate([](KFSpeechClientDelegate& d) { d.didStopRecording(); });
  }
}

void KFSpeechClient::cancel() {
  if (mMetricsCollector) mMetricsCollector->requestCancelled();
  stopListening();
  // stopListening() may leave the producer open to drain, so it is closed here outright.
  closeProducerNow();
  closeConsumerStream();
  cancelConnection();
  // Comes after the stop, so a response timer armed by the ending capture is cleared too.
  cancelTimeouts();
  // Calls posted earlier now find no delegate, so nothing is reported after a cancel.
  delegate_.reset();
  ended_ = true;
  finishMetricsWithSuccessfulRequest(false);
}

void KFSpeechClient::handleConnectionTimeout() {
  // The timer has fired, so its handle is dropped before the error path looks for timers to
  // cancel.
  connectionTimeout_.reset();
  didHaveError(KFError::connectionTimeout(speechRequest_->timeouts().connectionTimeoutSecs()));
}

void KFSpeechClient::handleResponseTimeout() {
  responseTimeout_.reset();
  didHaveError(KFError::responseTimeout(speechRequest_->timeouts().responseTimeoutSecs()));
}

// Only a notice: recording and streaming go on, and the delegate may decide to stop.
void KFSpeechClient::handleNoSpeechTimeout() {
  postToDelegate([](KFSpeechClientDelegate& d) { d.onNoSpeechTimeout(); });
}

void KFSpeechClient::handleMaxSpeechTimeout() {
  // Stops first, so the delegate hears of the limit when listening is already over.
  stopListening();
  postToDelegate([](KFSpeechClientDelegate& d) { d.onMaxSpeechTimeout(); });
}

void KFSpeechClient::didFinish() {
  if (ended_) return;
  // From here on didHaveError() returns early, so a connection failing after the answer is not
  // reported.
  ended_ = true;
  // Once the answer is here no time-out may follow it.
  cancelTimeouts();
  finishMetricsWithSuccessfulRequest(true);
}

void KFSpeechClient::didHaveError(const platform::Error& error) {
  // One ending per request: a late time-out or a second failure is not reported.
  if (ended_) return;
  // Set before the teardown, so errors raised by the steps below do not start a second ending.
  ended_ = true;
  if (mMetricsCollector) {
    if (error.code == KFErrorCodeConnectionFailed) {
      mMetricsCollector->requestConnectionFailed();
    } else {
      mMetricsCollector->requestReturnedError();
    }
  }
  stopListening();
  closeProducerNow();
  closeConsumerStream();
  cancelConnection();
  cancelTimeouts();
  finishMetricsWithSuccessfulRequest(false);
  // Posted last, so the delegate hears of the error with the streams closed and the metrics
  // published.
  postToDelegate([error](KFSpeechClientDelegate& d) { d.didHaveError(error); });
}

bool KFSpeechClient::allowRequestForURLConnection(const platform::ServerTrust& trust) {
  auto delegate = delegate_.lock();
  return !delegate || delegate->allowRequestForURLConnection(trust);
}

void KFSpeechClient::finishMetricsWithSuccessfulRequest(bool successful) {
  if (!mMetricsCollector) return;
  mMetricsCollector->stopTimerWithName("TotalRequestTime");
  if (successful) {
    mMetricsCollector->stopTimerWithName("EndpointToResponseTime");
  } else {
    // Without an answer the response time has no meaning, so the timer is cancelled instead of
    // being stopped as a measurement.
    mMetricsCollector->cancelTimerWithName("EndpointToResponseTime");
  }
  if (isEndpointed_.load()) mMetricsCollector->requestAutomaticallyEndpointed();
  mMetricsCollector->publish();
}
