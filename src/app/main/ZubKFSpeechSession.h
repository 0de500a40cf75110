#pragma once

#include <memory>
#include <string>

#include "app/main/ZubSpeechSession.h"

class KFSpeechClient;
class KFSpeechClientDelegate;
class KFSpeechToTextRequest;
class KFVADConfig;

// A spoken question recorded, detected and streamed by the speech library's client. The session
// owns the client: destroying it stops the client's capture, connection and time-outs, so the
// screen keeps the session until the question's answer or error has arrived. Main loop only.
class ZubKFSpeechSession : public ZubSpeechSession {
 public:
  // A session over a new client of `request`, `presignedURL` and `vadConfig`, reporting to
  // `delegate`; nullptr when the client cannot be made.
  static std::shared_ptr<ZubKFSpeechSession> create(std::shared_ptr<KFSpeechToTextRequest> request,
                                                    const std::string& presignedURL,
                                                    std::shared_ptr<KFVADConfig> vadConfig,
                                                    std::weak_ptr<KFSpeechClientDelegate> delegate);
  explicit ZubKFSpeechSession(std::shared_ptr<KFSpeechClient> client);

  void startListening() override;
  void stopListening() override;
  void cancel() override;

  const std::shared_ptr<KFSpeechClient>& client() const { return client_; }

 private:
  std::shared_ptr<KFSpeechClient> client_;
};
