/*
 * Runs a set of local services for the application inside its own process. The constructor picks a
 * speech recognizer and, if there is one, builds the server with the services on it; start() then
 * binds a port and stop() winds everything down. A null services_ carries a failed choice from the
 * constructor to the later calls.
 */
#include "ZubDemoServices.h"

#include <httplib.h>

#include <cstdio>

#include "AnswerService.h"
#include "MetricsService.h"
#include "RecognizerChoice.h"
#include "SearchService.h"
#include "SpeechService.h"
#include "SpeechSynthesisService.h"
#include "StandinServer.h"
#include "TileService.h"

struct ZubDemoServices::Services {
  explicit Services(std::shared_ptr<standin::Recognizer> recognizer)
      : speech(server, std::move(recognizer)) {}

  // Must stay the first member: the services below are constructed with it and destroyed before
  // it.
  standin::StandinServer server;
  standin::SpeechService speech;
  standin::AnswerService answers{server};
  standin::MetricsService metrics{server};
  standin::SpeechSynthesisService speechSynthesis{server};
  standin::TileService tiles{server};
  standin::SearchService search{server};
};

ZubDemoServices::ZubDemoServices() {
  const standin::RecognizerChoice choice = standin::RecognizerChoice::fromEnvironment();
  if (!choice.recognizer()) {
    // Kept for start() to report, since a constructor has no result to return.
    recognizerError_ = choice.error();
    return;
  }
  std::fprintf(stderr, "zub: %s\n", choice.description().c_str());
  services_ = std::make_unique<Services>(choice.recognizer());
}

ZubDemoServices::~ZubDemoServices() { stop(); }

bool ZubDemoServices::start() {
  if (!services_) {
    std::fprintf(stderr, "zub: %s\n", recognizerError_.c_str());
    return false;
  }
  // Leaving waits for the server's open connections: keep idle ones only briefly.
  services_->server.router().set_keep_alive_timeout(1);
  // Port 0 lets the system pick a free port.
  if (services_->server.start(0)) return true;
  std::fprintf(stderr, "zub: the stand-in services cannot listen on 127.0.0.1\n");
  return false;
}

void ZubDemoServices::stop() {
  // Also reached from the destructor, including when no recognizer could be made.
  if (!services_) return;
  services_->speech.shutdown();
  services_->speechSynthesis.shutdown();
  services_->server.stop();
}

// Dereferences services_, so ask for URLs only after start() has returned true.
std::string ZubDemoServices::serviceURL() const {
  return services_->server.url(standin::AnswerService::kPath);
}

std::string ZubDemoServices::metricsURL() const { return services_->server.url(""); }

std::string ZubDemoServices::baseURL() const { return services_->server.url(""); }

std::string ZubDemoServices::searchURL() const { return services_->server.url(""); }

std::string ZubDemoServices::mapTilesURL() const {
  return standin::TileService::urlTemplate(services_->server);
}
