/*
 * Serves HTTP or HTTPS from a background thread, keeps a record of what arrives and answers from a
 * script. A request is entered in the record when its headers are in, grows as body pieces are
 * read, and is marked complete before its reply is chosen. The worker threads and the test meet in
 * the Impl, whose mutex guards the record and the script and whose condition variable wakes
 * waiting tests and delayed replies. Host must be set before starting, and a stopped server stays
 * in its stopping state.
 */
#include "support/TestHttpServer.h"

#include <httplib.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

namespace testsupport {
namespace {
const char* const kHiddenContentType = "X-Test-Server-Content-Type";

// cpp-httplib listens with a backlog of 5: more simultaneous connects than that wait for a SYN
// retransmission. These servers widen it once bound.
template <class Base>
class WideBacklog : public Base {
 public:
  using Base::Base;
  // Calling listen again on a socket that already listens just changes its backlog.
  void widenBacklog() { ::listen(this->svr_sock_, 256); }
};
}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return std::nullopt;
}

struct TestHttpServer::Impl {
  std::unique_ptr<httplib::Server> server;
  bool tls = false;
  // Set before or after start().
  int keepAliveSeconds = 2;
  size_t requestsPerConnection = 1'000'000;

  // Guards the stopping flag, the record, the queue, the default reply and the handler; changed is
  // notified when the record grows or the server stops.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  std::vector<RecordedRequest> recorded;
  std::deque<ScriptedReply> queued;
  ScriptedReply defaultReply = [] {
    ScriptedReply reply;
    reply.body = "OK";
    return reply;
  }();
  std::function<ScriptedReply(const RecordedRequest&)> handler;

  // Waits `seconds`, or less when the server stops; false when it stopped.
  bool pause(double seconds) {
    // wait_for returns the predicate's value, hence the negation: a pause of 5 seconds cut short
    // by a stop after 1 returns false.
    std::unique_lock lock(mutex);
    return !changed.wait_for(lock, std::chrono::duration<double>(seconds),
                             [this] { return stopping; });
  }

  bool isStopping() {
    std::lock_guard lock(mutex);
    return stopping;
  }

  // Enters the request before its body is read, so a test can see it while the upload is still
  // running. The index returned is the handle for the two methods below.
  size_t record(const httplib::Request& request) {
    RecordedRequest entry;
    entry.method = request.method;
    entry.path = request.path;
    entry.target = request.target;
    for (const auto& [name, value] : request.headers) {
      // cpp-httplib adds these itself; they were not on the wire.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT") {
        continue;
      }
      entry.headers.emplace_back(name == kHiddenContentType ? "Content-Type" : name, value);
    }
    entry.arrival = TestHttpServer::now();
    std::lock_guard lock(mutex);
    recorded.push_back(std::move(entry));
    changed.notify_all();
    return recorded.size() - 1;
  }

  void appendBody(size_t index, const char* data, size_t length) {
    double arrival = TestHttpServer::now();
    std::lock_guard lock(mutex);
    // clear() may have emptied the record since the index was given out; such a piece is dropped.
    if (index >= recorded.size()) return;
    recorded[index].body.append(data, length);
    recorded[index].chunks.push_back(RecordedChunk{arrival, length});
    changed.notify_all();
  }

  // Returns a copy, so the reply can be worked out without the lock while other requests are
  // added.
  RecordedRequest finishRecording(size_t index) {
    std::lock_guard lock(mutex);
    if (index >= recorded.size()) return {};
    recorded[index].complete = true;
    changed.notify_all();
    return recorded[index];
  }

  ScriptedReply replyFor(const RecordedRequest& request) {
    // The handler is copied under the lock but called outside it: it may then use the server's own
    // methods, and a slow one does not hold up other connections.
    std::function<ScriptedReply(const RecordedRequest&)> scripted;
    {
      std::lock_guard lock(mutex);
      scripted = handler;
      if (!scripted) {
        if (queued.empty()) return defaultReply;
        ScriptedReply next = std::move(queued.front());
        queued.pop_front();
        return next;
      }
    }
    return scripted(request);
  }

  // Picks one form of body, in this order: generated, dropped connection, chunks, plain. Fields
  // belonging to a later form are ignored once an earlier one applies.
  void answer(const RecordedRequest& request, httplib::Response& response) {
    ScriptedReply reply = replyFor(request);
    if (reply.delay > 0 && !pause(reply.delay)) {
      response.status = 503;
      return;
    }
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    // An empty body cannot be repeated, and the modulo below would divide by zero. With body "abc"
    // and length 8, the calls at offsets 0, 3 and 6 write "abc", "abc" and "ab".
    if (reply.generatedLength > 0 && !reply.body.empty()) {
      std::string pattern = reply.body;
      response.set_content_provider(
          reply.generatedLength, reply.contentType,
          [this, pattern](size_t offset, size_t length, httplib::DataSink& sink) {
            if (isStopping()) return false;
            size_t from = offset % pattern.size();
            size_t count = std::min(length, pattern.size() - from);
            return sink.write(pattern.data() + from, count);
          });
      return;
    }
    if (reply.dropConnection) {
      std::string body = reply.body;
      // Announces 1024 bytes more than will come: for "abc" the client is told 1027 and receives
      // 3.
      response.set_content_provider(
          body.size() + 1024, reply.contentType,
          [body](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset == 0 && !body.empty()) sink.write(body.data(), body.size());
            return false;  // closes the connection before the announced length
          });
      return;
    }
    if (!reply.chunks.empty()) {
      // The provider is called once per piece, so the pieces and the position must outlive this
      // function and be shared by copies of the lambda.
      auto chunks = std::make_shared<std::vector<std::string>>(std::move(reply.chunks));
      auto next = std::make_shared<size_t>(0);
      double interval = reply.chunkInterval;
      bool endless = reply.endless;
      response.set_chunked_content_provider(
          reply.contentType,
          [this, chunks, next, interval, endless](size_t, httplib::DataSink& sink) {
            if (*next >= chunks->size()) {
              if (!endless) {
                sink.done();
                return true;
              }
              *next = 0;
            }
            // The interval also precedes the first piece: two chunks at 0.5 seconds go out after
            // about 0.5 and 1 second.
            if (interval > 0 && !pause(interval)) return false;
            // With no interval there is no pause to notice a stop, so this check is what ends an
            // endless reply.
            if (isStopping()) return false;
            const std::string& piece = (*chunks)[(*next)++];
            return sink.write(piece.data(), piece.size());
          });
      return;
    }
    response.set_content(reply.body, reply.contentType);
  }
};

TestHttpServer::TestHttpServer() : impl_(std::make_unique<Impl>()) {
  impl_->server = std::make_unique<WideBacklog<httplib::Server>>();
}

TestHttpServer::TestHttpServer(Tls tls) : impl_(std::make_unique<Impl>()) {
  impl_->server = std::make_unique<WideBacklog<httplib::SSLServer>>(tls.certificateFile.c_str(),
                                                                    tls.keyFile.c_str());
  impl_->tls = true;
}

TestHttpServer::~TestHttpServer() { stop(); }

bool TestHttpServer::start() {
  httplib::Server& server = *impl_->server;
  // For TLS this is false when the certificate or key could not be loaded.
  if (!server.is_valid()) return false;
  Impl* impl = impl_.get();
  auto plain = [impl](const httplib::Request& request, httplib::Response& response) {
    size_t index = impl->record(request);
    impl->answer(impl->finishRecording(index), response);
  };
  auto reading = [impl](const httplib::Request& request, httplib::Response& response,
                        const httplib::ContentReader& reader) {
    size_t index = impl->record(request);
    reader([impl, index](const char* data, size_t length) {
      impl->appendBody(index, data, length);
      return true;
    });
    impl->answer(impl->finishRecording(index), response);
  };
  // cpp-httplib parses multipart bodies itself and would hide their bytes: the Content-Type goes
  // under a private name while routing, and is recorded under its own name.
  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
    auto& editable = const_cast<httplib::Request&>(request);
    auto found = editable.headers.find("Content-Type");
    if (found != editable.headers.end()) {
      // The value is copied before the erase, which invalidates the iterator it is read through.
      editable.headers.emplace(kHiddenContentType, found->second);
      editable.headers.erase(found);
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Get(".*", plain);
  server.Options(".*", plain);
  server.Post(".*", reading);
  server.Put(".*", reading);
  server.Patch(".*", reading);
  server.Delete(".*", reading);
  server.set_keep_alive_max_count(impl->requestsPerConnection);
  // Each open connection holds one worker while it is kept alive: room for many clients.
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // Headers and body go out in separate writes: without this, Nagle's algorithm holds the body
  // back until the client's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  server.set_keep_alive_timeout(impl->keepAliveSeconds);
  // A TLS handshake on a loaded machine under the sanitizers can take seconds: never let the
  // server give up on a client that is merely slow.
  server.set_read_timeout(30);
  server.set_write_timeout(30);
  // Binding is separate from listening so that the port is known, and url() usable, before the
  // thread starts.
  port_ = server.bind_to_any_port(host_);
  if (port_ <= 0) return false;
  // The tls flag stands for the concrete type chosen in the constructor; the two must agree for
  // these casts to be valid.
  if (impl_->tls) {
    static_cast<WideBacklog<httplib::SSLServer>&>(server).widenBacklog();
  } else {
    static_cast<WideBacklog<httplib::Server>&>(server).widenBacklog();
  }
  thread_ = std::thread([&server] { server.listen_after_bind(); });
  // stop() does nothing to a server that has not begun listening: wait until it has.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server.is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  return server.is_running();
}

// The flag is raised first, so replies waiting in a delay or interval give up; otherwise the join
// would last until they had run out. A second call, as from the destructor after an explicit stop,
// finds no thread left to join.
void TestHttpServer::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    impl_->changed.notify_all();
  }
  impl_->server->stop();
  if (thread_.joinable()) thread_.join();
}

void TestHttpServer::setHost(std::string host) { host_ = std::move(host); }

std::string TestHttpServer::url(const std::string& path) const {
  bool six = host_.find(':') != std::string::npos;
  return std::string(impl_->tls ? "https" : "http") + "://" + (six ? "[" + host_ + "]" : host_) +
         ":" + std::to_string(port_) + path;
}

void TestHttpServer::enqueue(ScriptedReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->queued.push_back(std::move(reply));
}

void TestHttpServer::setDefaultReply(ScriptedReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->defaultReply = std::move(reply);
}

void TestHttpServer::setHandler(std::function<ScriptedReply(const RecordedRequest&)> handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

void TestHttpServer::setKeepAliveTimeout(int seconds) {
  // Stored as well as applied, because start() sets the limit again from the stored value.
  impl_->keepAliveSeconds = seconds;
  impl_->server->set_keep_alive_timeout(seconds);
}

void TestHttpServer::setRequestsPerConnection(size_t count) {
  // Zero is raised to 1, so each connection can carry at least one exchange.
  impl_->requestsPerConnection = std::max<size_t>(count, 1);
  impl_->server->set_keep_alive_max_count(impl_->requestsPerConnection);
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

bool TestHttpServer::waitUntil(
    const std::function<bool(const std::vector<RecordedRequest>&)>& predicate,
    double limitSeconds) const {
  // The predicate runs with the mutex held, so it must not call methods that take it, such as
  // requests(). It is checked at once, after each change and a last time at the limit.
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, std::chrono::duration<double>(limitSeconds),
                                 [&] { return predicate(impl_->recorded); });
}

bool TestHttpServer::waitForRequests(size_t count, double limitSeconds) const {
  return waitUntil(
      [count](const std::vector<RecordedRequest>& requests) {
        // Requests whose body is still being read are not counted, and clear() starts the count
        // from zero again.
        size_t complete = 0;
        for (const auto& request : requests) complete += request.complete ? 1 : 0;
        return complete >= count;
      },
      limitSeconds);
}

void TestHttpServer::clear() {
  std::lock_guard lock(impl_->mutex);
  impl_->recorded.clear();
}

double TestHttpServer::now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace testsupport
