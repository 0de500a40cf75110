/*
 * Runs an httplib server on a background thread, reachable from this machine alone. The
 * constructor prepares the router, start() binds the port and then spawns the listening thread,
 * and stop() ends the loop and joins it. url() gives a usable address only after start() has set
 * port_.
 */
#include "StandinServer.h"

#include <httplib.h>

#include <chrono>

namespace standin {

namespace {
const char* const kRawContentType = "X-Standin-Content-Type";
}

StandinServer::StandinServer() : server_(std::make_unique<httplib::Server>()) {
  // The router would parse multipart bodies itself and hide their bytes from the services: the
  // Content-Type travels under a private name while routing.
  server_->set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
    auto& editable = const_cast<httplib::Request&>(request);
    auto found = editable.headers.find("Content-Type");
    if (found != editable.headers.end()) {
      // Copied before the erase, which destroys the string `found` refers to.
      editable.headers.emplace(kRawContentType, found->second);
      editable.headers.erase(found);
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_->set_tcp_nodelay(true);
  server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
}

StandinServer::~StandinServer() { stop(); }

bool StandinServer::start(int port) {
  if (port > 0) {
    if (!server_->bind_to_port("127.0.0.1", port)) return false;
    port_ = port;
  } else {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
  }
  // The port is already bound here, so port_ is settled before the thread starts.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  return server_->is_running();
}

// May run twice, as the destructor calls it again; by then no thread is left to join.
void StandinServer::stop() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string StandinServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

double StandinServer::now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace standin
