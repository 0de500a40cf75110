#pragma once

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace standin {

// The HTTP server and router that every stand-in service registers its routes on. It binds
// 127.0.0.1 (an ephemeral port unless one is given) and serves on its own thread. Request bodies
// reach the services as raw bytes (a multipart body is not parsed by the router). Any thread.
//
//   standin::StandinServer server;
//   standin::SpeechService speech(server);
//   server.start();
//   std::string url = server.url("/speech");
class StandinServer {
 public:
  StandinServer();
  ~StandinServer();
  StandinServer(const StandinServer&) = delete;
  StandinServer& operator=(const StandinServer&) = delete;

  // Binds and starts serving; false when that fails. `port` 0 picks a free one.
  bool start(int port = 0);
  void stop();

  int port() const { return port_; }
  std::string url(const std::string& path) const;
  httplib::Server& router() { return *server_; }

  // Seconds on the monotonic clock (steady clock) that arrival times use.
  static double now();

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace standin
