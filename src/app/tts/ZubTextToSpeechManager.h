#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Url.h"

// The application's client of the text-to-speech service. There is one per process
// (sharedInstance()). It holds the short-lived service parameters that each answer reply
// brings; a request can be signed only while the endpoint, access key, signing key, region and
// date are all known (canSpeak()).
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
// Any thread.
class ZubTextToSpeechManager {
 public:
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

  ZubTextToSpeechManager() = default;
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

  // True exactly when endpoint, access key, signing key, region and date are all set; the
  // voice is not needed.
  bool canSpeak() const;
  static bool canSpeak(const Parameters& parameters);

 private:
  mutable std::mutex mutex_;  // guards parameters_
  Parameters parameters_;
};
