/*
 * Forwards the steps of one spoken question to a speech client of which the session holds a shared
 * reference. The factory attaches the delegate before the session is handed out, so the client has
 * its listener by the time startListening is called.
 */
#include "app/main/ZubKFSpeechSession.h"

#include <utility>

#include "speech/KFSpeechClient.h"
#include "speech/KFSpeechToTextRequest.h"
#include "speech/KFVADConfig.h"

std::shared_ptr<ZubKFSpeechSession> ZubKFSpeechSession::create(
    std::shared_ptr<KFSpeechToTextRequest> request, const std::string& presignedURL,
    std::shared_ptr<KFVADConfig> vadConfig, std::weak_ptr<KFSpeechClientDelegate> delegate) {
  auto client = KFSpeechClient::create(std::move(request), presignedURL, std::move(vadConfig));
  // Nothing is wrapped around a missing client: the three forwarding methods use client_ without
  // checking it.
  if (!client) return nullptr;
  client->setDelegate(std::move(delegate));
  return std::make_shared<ZubKFSpeechSession>(std::move(client));
}

ZubKFSpeechSession::ZubKFSpeechSession(std::shared_ptr<KFSpeechClient> client)
    : client_(std::move(client)) {}

void ZubKFSpeechSession::startListening() { client_->startListening(); }
void ZubKFSpeechSession::stopListening() { client_->stopListening(); }
void ZubKFSpeechSession::cancel() { client_->cancel(); }
