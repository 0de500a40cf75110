#include "ZubDemoServices.h"

#include "SpeechService.h"
#include "StandinServer.h"

struct ZubDemoServices::Services {
  standin::StandinServer server;
  standin::SpeechService speech{server};
};

ZubDemoServices::ZubDemoServices() : services_(std::make_unique<Services>()) {}

ZubDemoServices::~ZubDemoServices() { stop(); }

bool ZubDemoServices::start() { return services_->server.start(0); }

void ZubDemoServices::stop() {
  if (!services_) return;
  services_->speech.shutdown();
  services_->server.stop();
}

std::string ZubDemoServices::serviceURL() const { return services_->server.url("/app-service/"); }

std::string ZubDemoServices::metricsURL() const { return services_->server.url("/metrics"); }

std::string ZubDemoServices::baseURL() const { return services_->server.url(""); }
