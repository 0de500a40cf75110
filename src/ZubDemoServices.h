#pragma once

#include <memory>
#include <string>

// The stand-in services of `zub --demo`, served in-process on 127.0.0.1 (an ephemeral port), and
// the endpoints that point the application at them. Main thread.
class ZubDemoServices {
 public:
  ZubDemoServices();
  ~ZubDemoServices();
  ZubDemoServices(const ZubDemoServices&) = delete;
  ZubDemoServices& operator=(const ZubDemoServices&) = delete;

  // Starts serving; false, with the reason said on stderr, when the speech recognizer that
  // ZUB_STANDIN_RECOGNIZER names cannot be made or no port could be bound.
  bool start();
  void stop();

  std::string serviceURL() const;
  std::string metricsURL() const;
  std::string baseURL() const;
  // The URL template of the stand-in map tiles.
  std::string mapTilesURL() const;
  // The stand-in web search (its address: scheme, host and port).
  std::string searchURL() const;

 private:
  struct Services;
  std::unique_ptr<Services> services_;  // null when the recognizer cannot be made
  std::string recognizerError_;
};
