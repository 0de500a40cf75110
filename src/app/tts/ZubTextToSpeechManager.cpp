#include "app/tts/ZubTextToSpeechManager.h"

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

void ZubTextToSpeechManager::updateParameters(const std::function<void(Parameters&)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  change(parameters_);
}

void ZubTextToSpeechManager::withParameters(
    const std::function<void(const Parameters&)>& read) const {
  std::lock_guard<std::mutex> lock(mutex_);
  read(parameters_);
}

bool ZubTextToSpeechManager::canSpeak() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return canSpeak(parameters_);
}

bool ZubTextToSpeechManager::canSpeak(const Parameters& p) {
  return p.endpoint.has_value() && !p.accessKey.empty() && !p.signingKey.empty() &&
         !p.region.empty() && !p.date.empty();
}
