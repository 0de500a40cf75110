#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// One piece of a request body as the server read it, and when (TestHttpServer::now()).
struct RecordedChunk {
  double arrival = 0;
  size_t size = 0;
};

// A request as the server saw it. `complete` turns true once its whole body has been read.
struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // as sent: path and query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::vector<RecordedChunk> chunks;
  double arrival = 0;
  bool complete = false;

  std::optional<std::string> header(const std::string& name) const;
};

// How the server answers one request.
struct ScriptedReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string contentType = "text/plain";
  // Seconds to wait, after the request has been read, before answering.
  double delay = 0;
  // A chunked body sent one piece per `chunkInterval` seconds in place of `body`.
  std::vector<std::string> chunks;
  double chunkInterval = 0;
  // Repeat `chunks` until the client goes away or the server stops.
  bool endless = false;
  // Send the headers (announcing `body` plus more), the body, then close the connection.
  bool dropConnection = false;
  // A body of this many bytes, `body` over and over, made as it is sent (a body too large to
  // hold); 0: none.
  size_t generatedLength = 0;
};

// A local HTTP or HTTPS server for tests, on cpp-httplib. It binds 127.0.0.1 (or the address
// given with setHost) on an ephemeral port, records every request (with the arrival time of each
// body chunk) and answers from a script: a handler when set, else queued replies in order, else the
// default reply (200, "OK"). Waits (delays, intervals) end at once when the server stops. Any
// thread.
class TestHttpServer {
 public:
  struct Tls {
    std::string certificateFile;
    std::string keyFile;
  };

  TestHttpServer();
  explicit TestHttpServer(Tls tls);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // The address to bind instead of 127.0.0.1 (an IPv4 or IPv6 literal); before start().
  void setHost(std::string host);
  // Binds and starts serving; false when that fails.
  bool start();
  void stop();

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path (https with TLS; the host set, in brackets when IPv6).
  std::string url(const std::string& path = "/") const;

  void enqueue(ScriptedReply reply);
  void setDefaultReply(ScriptedReply reply);
  void setHandler(std::function<ScriptedReply(const RecordedRequest&)> handler);
  // Keeps connections open for `seconds` of idleness (default 2). The same limit applies while
  // a new connection's first request is awaited: 0 drops clients that are slow to send.
  void setKeepAliveTimeout(int seconds);
  // Closes each connection after this many exchanges ("Connection: close" on the last reply), so
  // that stopping the server waits for no idle connection.
  void setRequestsPerConnection(size_t count);

  std::vector<RecordedRequest> requests() const;
  // Waits until `predicate` holds for the recorded requests; false after `limitSeconds`.
  bool waitUntil(const std::function<bool(const std::vector<RecordedRequest>&)>& predicate,
                 double limitSeconds) const;
  bool waitForRequests(size_t count, double limitSeconds) const;
  // Clears the recorded requests.
  void clear();

  // Seconds on the monotonic clock that arrival times use.
  static double now();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::string host_ = "127.0.0.1";
  int port_ = 0;
  std::thread thread_;
};

}  // namespace testsupport
