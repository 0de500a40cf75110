/*
 * Runs an HTTP client against a scripted server and checks what a caller can observe: replies,
 * error codes, time-outs, streaming and cancelling. Most tests queue a reply on `server`, send
 * through `fetch`, `client->send` or `client->start`, and then compare the outcome with the
 * requests the server recorded. Completions and delegate callbacks come through the main run loop,
 * so a test has to turn it with runUntil or runPending before it can see them. sendSynchronously
 * returns its result directly and works without the loop.
 */
#include "platform/HttpClient.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/HttpError.h"
#include "platform/HttpTestFixture.h"

namespace platform {
namespace {

using testsupport::RecordedRequest;
using testsupport::ScriptedReply;

// Sets the status, body and delay and leaves the rest at its defaults, so a test adds headers or
// dropConnection to the returned value before queueing it.
ScriptedReply reply(int status, std::string body, double delay = 0) {
  ScriptedReply scripted;
  scripted.status = status;
  scripted.body = std::move(body);
  scripted.delay = delay;
  return scripted;
}

TEST_F(HttpFixture, GetDeliversStatusHeadersAndBodyAndSendsCallerHeaders) {
  ScriptedReply answer = reply(200, "hello");
  answer.headers = {{"X-Answer", "42"}};
  server.enqueue(answer);
  HttpRequest request = get(server.url("/path?q=1"));
  request.headers.set("X-First", "1");
  // A caller's Host must win over the one derived from the URL, which is why this name and port
  // differ from the server's own.
  request.headers.set("Host", "service.example:443");

  Result<HttpReply> outcome = fetch(request);

  ASSERT_TRUE(outcome.ok()) << outcome.error().toString();
  EXPECT_EQ(outcome->response.statusCode, 200);
  // Looked up in lower case although the server sent "X-Answer", so this also checks that names
  // match without regard to case.
  EXPECT_EQ(outcome->response.headers.value("x-answer"), "42");
  EXPECT_EQ(outcome->body, "hello");
  EXPECT_EQ(outcome->response.url, server.url("/path?q=1"));
  ASSERT_TRUE(server.waitForRequests(1, 5));
  RecordedRequest seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/path?q=1");
  EXPECT_EQ(seen.header("X-First"), "1");
  EXPECT_EQ(seen.header("Host"), "service.example:443");
}

TEST_F(HttpFixture, PostSendsBodyWithLengthAndNeverWaitsForContinue) {
  // No reply is queued, so the server gives its default answer; the test needs just its success.
  HttpRequest request = get(server.url("/post"));
  request.method = "POST";
  request.headers.set("Content-Type", "application/x-tnx-json-1.1");
  request.body = std::string(5000, 'x');  // large enough for a client to ask for 100-continue

  Result<HttpReply> outcome = fetch(request);

  ASSERT_TRUE(outcome.ok()) << outcome.error().toString();
  RecordedRequest seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, request.body);
  EXPECT_EQ(seen.header("Content-Length"), "5000");
  EXPECT_EQ(seen.header("Content-Type"), "application/x-tnx-json-1.1");
  // libcurl can add "Expect: 100-continue" to a larger post and hold the body back until the
  // server responds or a short wait ends. The missing header shows that the client did not ask for
  // this.
  EXPECT_FALSE(seen.header("Expect").has_value());
  // The body is framed by its Content-Length of 5000; a Transfer-Encoding header would mean it was
  // sent chunked instead.
  EXPECT_FALSE(seen.header("Transfer-Encoding").has_value());
}

TEST_F(HttpFixture, AnHttpErrorStatusIsAReplyNotAFailure) {
  server.enqueue(reply(503, "{\"error\":true}"));
  Result<HttpReply> outcome = fetch(get(server.url("/")));
  // ok() tells whether a reply came back, not whether the server accepted the request, so callers
  // have to look at statusCode themselves.
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->response.statusCode, 503);
  EXPECT_EQ(outcome->body, "{\"error\":true}");
}

TEST_F(HttpFixture, CompletionsArriveInTheOrderRequestsEnd) {
  // The server answers "/mid" only once "/fast" has been delivered, and "/slow" only once "/mid"
  // has: the order the requests end in is fixed however slowly the machine runs.
  std::mutex mutex;
  std::condition_variable delivered;
  std::vector<std::string> order;
  // Blocks a server handler until the main thread has recorded `path`. wait_for releases the mutex
  // while it sleeps, otherwise the completions could not append to `order`. The handlers ignore
  // the result: after 30 seconds they answer anyway and the final comparison judges the order.
  auto deliveredAlready = [&](const std::string& path) {
    std::unique_lock lock(mutex);
    return delivered.wait_for(lock, std::chrono::seconds(30), [&] {
      return std::find(order.begin(), order.end(), path) != order.end();
    });
  };
  // The three requests have to be in progress together: "/slow" sits in its handler until "/mid"
  // is delivered, and "/mid" until "/fast". Serving them one after another would stall here until
  // the waits run out.
  server.setHandler([&](const RecordedRequest& request) {
    if (request.path == "/slow") deliveredAlready("/mid");
    if (request.path == "/mid") deliveredAlready("/fast");
    return reply(200, request.path);
  });
  // Sent in the reverse of the expected order, so completions that merely followed the order of
  // sending would fail the test.
  for (const char* path : {"/slow", "/mid", "/fast"}) {
    client->send(get(server.url(path)), [&](Result<HttpReply> outcome) {
      std::lock_guard lock(mutex);
      // A failed request records its error text, so the count still reaches 3 and the cause shows
      // up in the final comparison.
      order.push_back(outcome.ok() ? outcome->body : outcome.error().toString());
      delivered.notify_all();
    });
  }
  ASSERT_TRUE(RunLoop::main().runUntil(
      [&] {
        // The handlers read `order` from other threads, so the predicate needs the lock as well.
        std::lock_guard lock(mutex);
        return order.size() == 3;
      },
      90));
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<std::string>{"/fast", "/mid", "/slow"}));
}

TEST_F(HttpFixture, SynchronousRequestsWorkFromBackgroundThreads) {
  server.enqueue(reply(200, "one"));
  server.enqueue(reply(400, "two"));
  std::vector<Result<HttpReply>> outcomes;
  // The main thread sits in join() and does not turn its run loop, so the test would hang if
  // sendSynchronously depended on that loop. `outcomes` needs no lock because it is read after the
  // join.
  std::thread worker([&] {
    for (int i = 0; i < 2; ++i) {
      HttpRequest request = get(server.url("/metricsBatch"));
      request.method = "POST";
      request.body = "batch";
      outcomes.push_back(client->sendSynchronously(request));
    }
  });
  worker.join();
  ASSERT_EQ(outcomes.size(), 2u);
  ASSERT_TRUE(outcomes[0].ok());
  EXPECT_EQ(outcomes[0]->response.statusCode, 200);
  EXPECT_EQ(outcomes[0]->body, "one");
  ASSERT_TRUE(outcomes[1].ok());
  EXPECT_EQ(outcomes[1]->response.statusCode, 400);
}

TEST_F(HttpFixture, FailuresMapToStableCodes) {
  // Starting and stopping a second server yields a port that was valid a moment ago and that
  // nobody listens on now, so connecting to it is refused.
  testsupport::TestHttpServer closed;
  ASSERT_TRUE(closed.start());
  std::string refusedUrl = closed.url("/");
  closed.stop();

  ScriptedReply dropped = reply(200, "partial");
  // The connection breaks during the reply, which must be reported as a lost connection and not as
  // a short but successful body.
  dropped.dropConnection = true;
  server.enqueue(dropped);
  Result<HttpReply> lost = fetch(get(server.url("/drop")));
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error().domain, kHttpErrorDomain);
  EXPECT_EQ(lost.error().code, static_cast<long>(HttpErrorCode::NetworkConnectionLost));

  Result<HttpReply> refused = fetch(get(refusedUrl));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, static_cast<long>(HttpErrorCode::CannotConnectToHost));

  // The synchronous path must report the same code as the asynchronous one.
  Result<HttpReply> synchronous = client->sendSynchronously(get(refusedUrl));
  ASSERT_FALSE(synchronous.ok());
  EXPECT_EQ(synchronous.error().code, static_cast<long>(HttpErrorCode::CannotConnectToHost));
}

TEST_F(HttpFixture, ARequestWithoutProgressTimesOut) {
  // The delay of 30 is far beyond the 0.3 allowed, so a merely slow machine cannot let the reply
  // win.
  server.enqueue(reply(200, "late", 30));
  HttpRequest request = get(server.url("/slow"));
  request.timeoutSeconds = 0.3;
  Result<HttpReply> outcome = fetch(request);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, static_cast<long>(HttpErrorCode::TimedOut));

  // The synchronous attempt gets a slow reply of its own; without one it could receive the
  // server's default answer and succeed.
  server.enqueue(reply(200, "late", 30));
  Result<HttpReply> synchronous = client->sendSynchronously(request);
  ASSERT_FALSE(synchronous.ok());
  EXPECT_EQ(synchronous.error().code, static_cast<long>(HttpErrorCode::TimedOut));
}

TEST_F(HttpFixture, RefusedRequestsFailWithoutAConnection) {
  struct Case {
    std::string url;
    HttpHeaders headers;
    HttpErrorCode code;
  };
  std::vector<Case> cases = {
      {"http://example.com/", {}, HttpErrorCode::InsecureConnectionRefused},
      {"http://10.0.0.1:" + std::to_string(server.port()) + "/",
       {},
       HttpErrorCode::InsecureConnectionRefused},
      {"ftp://127.0.0.1/", {}, HttpErrorCode::UnsupportedURL},
      {"no url at all", {}, HttpErrorCode::BadURL},
      {server.url("/"), {{"X-Bad", "a\r\nInjected: yes"}}, HttpErrorCode::BadURL},
      {server.url("/"), {{"X-Bad\n", "a"}}, HttpErrorCode::BadURL},
  };
  for (const Case& c : cases) {
    HttpRequest request = get(c.url);
    request.headers = c.headers;
    bool called = false;
    std::optional<Result<HttpReply>> outcome;
    client->send(request, [&](Result<HttpReply> r) { outcome = std::move(r); });
    // Sampled before the run loop turns, so a completion run inside send would already show here.
    called = outcome.has_value();
    EXPECT_FALSE(called) << "completion must be posted, never called from inside send";
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return outcome.has_value(); }, 30)) << c.url;
    ASSERT_FALSE(outcome->ok()) << c.url;
    EXPECT_EQ(outcome->error().code, static_cast<long>(c.code)) << c.url;
    Result<HttpReply> synchronous = client->sendSynchronously(request);
    ASSERT_FALSE(synchronous.ok());
    EXPECT_EQ(synchronous.error().code, static_cast<long>(c.code)) << c.url;
  }
  // Matters most for the rows that carry the server's own URL: their headers must be refused
  // before anything is sent.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpFixture, StreamedReplyReportsResponseDataThenFinish) {
  ScriptedReply streamed;
  streamed.chunks = {"one ", "two ", "three"};
  streamed.chunkInterval = 0.02;
  server.enqueue(streamed);
  auto delegate = std::make_shared<RecordingDelegate>();
  auto task = client->start(get(server.url("/audio")), delegate);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate->ended; }, 60));
  EXPECT_EQ(delegate->body, "one two three");
  // Three chunks were sent but one "data" entry is expected, so the content is checked through
  // `body` and `events` checks just the order of the phases.
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"response 200", "data", "finish"}));
  EXPECT_TRUE(task->isFinished());
}

TEST_F(HttpFixture, StreamedFailureIsTheLastCallback) {
  ScriptedReply dropped = reply(200, "some audio");
  dropped.dropConnection = true;
  server.enqueue(dropped);
  auto delegate = std::make_shared<RecordingDelegate>();
  client->start(get(server.url("/audio")), delegate);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate->ended; }, 60));
  // front() and back() are undefined on an empty vector, so this has to stop the test first.
  ASSERT_FALSE(delegate->events.empty());
  // The headers got through before the connection broke, so the response is reported and the
  // failure follows. Whether part of the body arrives in between is left open.
  EXPECT_EQ(delegate->events.front(), "response 200");
  EXPECT_EQ(delegate->events.back(),
            "fail " + std::to_string(static_cast<long>(HttpErrorCode::NetworkConnectionLost)));
}

// After cancel() no callback arrives, even those the network thread had already posted. A later
// request to the same server is the barrier: its completion is posted after anything the
// cancelled task could still have posted.
TEST_F(HttpFixture, NoCallbackArrivesAfterCancelWhileDataFlows) {
  ScriptedReply endless;
  // The server keeps repeating this piece. Reaching the 4096 bytes that trigger the cancel takes
  // eight of them, so data is flowing steadily by then.
  endless.chunks = {std::string(512, 'a')};
  endless.chunkInterval = 0.001;
  endless.endless = true;
  server.enqueue(endless);

  auto delegate = std::make_shared<RecordingDelegate>();
  std::weak_ptr<RecordingDelegate> watched = delegate;
  int dataCallsAfterCancel = 0;
  bool cancelled = false;
  delegate->onData = [&](HttpTask& task) {
    // Counted before the check below sets `cancelled`, so the call that does the cancelling is not
    // counted itself.
    if (cancelled) ++dataCallsAfterCancel;
    if (delegate->body.size() >= 4096 && !cancelled) {
      cancelled = true;
      task.cancel();
    }
  };
  auto task = client->start(get(server.url("/endless")), delegate);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return cancelled; }, 60));
  size_t eventsAtCancel = delegate->events.size();
  delegate->onData = nullptr;  // breaks the cycle through the captured delegate
  // With the test's own reference gone, the task is what could still keep the delegate alive.
  delegate.reset();
  // The task let its delegate go when cancelled.
  EXPECT_TRUE(watched.expired());

  Result<HttpReply> barrier = fetch(get(server.url("/barrier")));
  EXPECT_TRUE(barrier.ok());
  // Runs whatever is still queued after the barrier, so a late callback would be counted before
  // the check.
  RunLoop::main().runPending();
  EXPECT_EQ(dataCallsAfterCancel, 0);
  EXPECT_TRUE(task->isCancelled());
  (void)eventsAtCancel;
}

TEST_F(HttpFixture, CancelFromOutsideStopsEveryPostedCallback) {
  ScriptedReply endless;
  endless.chunks = {std::string(1024, 'b')};
  endless.chunkInterval = 0.001;
  endless.endless = true;
  server.enqueue(endless);
  auto delegate = std::make_shared<RecordingDelegate>();
  auto task = client->start(get(server.url("/endless")), delegate);
  // 2048 bytes are two pieces of 1024, so the stream is well under way when it is cancelled.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate->body.size() >= 2048; }, 60));
  // Let the network thread post more deliveries before cancelling, without running them.
  ASSERT_TRUE(server.waitUntil([](const auto& requests) { return !requests.empty(); }, 30));
  task->cancel();
  // Taken right after cancel() without turning the loop, so a delivery that slips through later
  // changes the size or the event list. The delegate is kept alive for this comparison.
  size_t bytesAtCancel = delegate->body.size();
  std::vector<std::string> eventsAtCancel = delegate->events;
  Result<HttpReply> barrier = fetch(get(server.url("/barrier")));
  EXPECT_TRUE(barrier.ok());
  RunLoop::main().runPending();
  EXPECT_EQ(delegate->body.size(), bytesAtCancel);
  EXPECT_EQ(delegate->events, eventsAtCancel);
}

TEST_F(HttpFixture, DestroyingTheClientEndsRequestsWithoutCallbacks) {
  server.enqueue(reply(200, "never", 30));
  bool called = false;
  client->send(get(server.url("/slow")), [&](Result<HttpReply>) { called = true; });
  // Waits until the server has the request, so that the client is destroyed with a request truly
  // in flight.
  ASSERT_TRUE(server.waitUntil([](const auto& requests) { return !requests.empty(); }, 30));
  client.reset();
  // Gives a completion posted before or during the destruction its chance to run and set `called`.
  RunLoop::main().runPending();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace platform
