// zub-standin: serves the local stand-in services on 127.0.0.1 until interrupted.
//
//   zub-standin [--port N] [--print-metrics]
//
// ZUB_STANDIN_RECOGNIZER=fixed|pocketsphinx picks the speech service's recognizer (by default
// pocketsphinx when its model is installed); ZUB_POCKETSPHINX_MODEL names the model directory.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <signal.h>
#include <unistd.h>

#include "AnswerService.h"
#include "MetricsService.h"
#include "RecognizerChoice.h"
#include "SearchService.h"
#include "SpeechService.h"
#include "SpeechSynthesisService.h"
#include "StandinCredentials.h"
#include "StandinServer.h"
#include "TileService.h"

namespace {
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }
}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  bool printMetrics = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--print-metrics") == 0) {
      printMetrics = true;
    } else {
      std::fprintf(stderr, "usage: zub-standin [--port N] [--print-metrics]\n");
      return 2;
    }
  }
  // The stop signals are held back until the services are up and the wait begins; whoever reads
  // the printed addresses may ask the program to stop at once.
  sigset_t stopSignals, waiting;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigprocmask(SIG_BLOCK, &stopSignals, &waiting);
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  const standin::RecognizerChoice recognizer = standin::RecognizerChoice::fromEnvironment();
  if (!recognizer.recognizer()) {
    std::fprintf(stderr, "zub-standin: %s\n", recognizer.error().c_str());
    return 1;
  }
  standin::StandinServer server;
  standin::SpeechService speech(server, recognizer.recognizer());
  standin::AnswerService answers(server);
  standin::SpeechSynthesisService speechSynthesis(server);
  standin::MetricsService metrics(server);
  standin::TileService tiles(server);
  standin::SearchService search(server);
  if (printMetrics) {
    metrics.setPrinter([](const std::string& text) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
    });
  }
  if (!server.start(port)) {
    std::fprintf(stderr, "zub-standin: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("speech: %s\n", server.url("/speech").c_str());
  std::printf("%s\n", recognizer.description().c_str());
  std::printf("answers: %s\n", server.url(standin::AnswerService::kPath).c_str());
  std::printf("text to speech: %s\n", server.url(standin::kTtsPath).c_str());
  std::printf("metrics: %s (ZUB_METRICS_URL)\n", server.url("").c_str());
  std::printf("map tiles: %s (ZUB_MAP_TILES)\n", standin::TileService::urlTemplate(server).c_str());
  std::printf("web search: %s (ZUB_SEARCH_URL)\n", server.url("").c_str());
  std::fflush(stdout);
  // Waits with the stop signals blocked except inside sigsuspend(), so that one arriving
  // between the check and the wait is not lost.
  while (!gStop) sigsuspend(&waiting);
  speech.shutdown();
  speechSynthesis.shutdown();
  server.stop();
  return 0;
}
