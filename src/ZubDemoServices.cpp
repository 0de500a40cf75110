#include "ZubDemoServices.h"

#include <httplib.h>

#include "AnswerService.h"
#include "MetricsService.h"
#include "SpeechService.h"
#include "SpeechSynthesisService.h"
#include "StandinServer.h"

struct ZubDemoServices::Services {
  standin::StandinServer server;
  standin::SpeechService speech{server};
  standin::AnswerService answers{server};
  standin::MetricsService metrics{server};
  standin::SpeechSynthesisService speechSynthesis{server};
};

ZubDemoServices::ZubDemoServices() : services_(std::make_unique<Services>()) {}

ZubDemoServices::~ZubDemoServices() { stop(); }

bool ZubDemoServices::start() {
  // Leaving waits for the server's open connections: keep idle ones only briefly.
  services_->server.router().set_keep_alive_timeout(1);
  return services_->server.start(0);
}

void ZubDemoServices::stop() {
  if (!services_) return;
  services_->speech.shutdown();
  services_->speechSynthesis.shutdown();
  services_->server.stop();
}

std::string ZubDemoServices::serviceURL() const {
  return services_->server.url(standin::AnswerService::kPath);
}

std::string ZubDemoServices::metricsURL() const { return services_->server.url(""); }

std::string ZubDemoServices::baseURL() const { return services_->server.url(""); }
