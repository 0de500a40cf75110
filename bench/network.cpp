// HTTP client figures against the local test server on 127.0.0.1:
//   - requests per second over one keep-alive connection (synchronous, one at a time) and with
//     16 requests in flight (callbacks on the main run loop);
//   - the delay between a producer's write into a bound stream pair and those bytes reaching
//     the server through a chunked upload (median and 90th percentile; target: median < 1 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "BenchIterations.h"
#include "platform/BoundStreamPair.h"
#include "platform/HttpClient.h"
#include "platform/RunLoop.h"
#include "support/TestHttpServer.h"

namespace {

using platform::HttpClient;
using platform::HttpReply;
using platform::HttpRequest;
using platform::Result;
using testsupport::RecordedRequest;
using testsupport::TestHttpServer;

// One request is outstanding at a time, so an iteration's time is a full round trip and the rate
// is its inverse.
void BM_SynchronousKeepAliveRequests(benchmark::State& state) {
  TestHttpServer server;
  if (!server.start()) {
    state.SkipWithError("server did not start");
    return;
  }
  {
    auto client = HttpClient::create({});
    HttpRequest request;
    request.url = server.url("/ping");
    for (auto _ : state) {
      Result<HttpReply> reply = client->sendSynchronously(request);
      if (!reply.ok() || reply->response.statusCode != 200) {
        state.SkipWithError("request failed");
        break;
      }
      // This runs inside the timed loop, so its cost is part of the reported rate.
      server.clear();
    }
    state.SetItemsProcessed(state.iterations());
  }
}
// The calling thread mostly waits for the reply, so its CPU time would overstate the rate;
// wall-clock time is used.
BENCHMARK(BM_SynchronousKeepAliveRequests)->UseRealTime();

void BM_ConcurrentRequestsOnTheMainLoop(benchmark::State& state) {
  TestHttpServer server;
  if (!server.start()) {
    state.SkipWithError("server did not start");
    return;
  }
  const int inFlight = 16;
  {
    auto client = HttpClient::create({});
    HttpRequest request;
    request.url = server.url("/ping");
    for (auto _ : state) {
      // The callbacks hold a reference to this local, so a round has to see all of them run before
      // the variable goes out of scope.
      int done = 0;
      for (int i = 0; i < inFlight; ++i) {
        client->send(request, [&done](Result<HttpReply>) { ++done; });
      }
      // A new round starts only after the last reply, so the load falls from 16 to 0 each time
      // rather than staying at 16.
      if (!platform::RunLoop::main().runUntil([&] { return done == inFlight; }, 30)) {
        state.SkipWithError("requests did not finish");
        break;
      }
      server.clear();
    }
    state.SetItemsProcessed(state.iterations() * inFlight);
  }
}
BENCHMARK(BM_ConcurrentRequestsOnTheMainLoop)->UseRealTime();

// Success and failure set the same flag, so a wait on it ends however the upload turns out.
class Ended : public platform::HttpTaskDelegate {
 public:
  void didFinish(platform::HttpTask&) override { ended = true; }
  void didFail(platform::HttpTask&, const platform::Error&) override { ended = true; }
  bool ended = false;
};

// A single upload stays open for the whole run; each iteration adds one packet to its body and
// waits for it to arrive.
void BM_ProducerWriteToServerArrival(benchmark::State& state) {
  TestHttpServer server;
  if (!server.start()) {
    state.SkipWithError("server did not start");
    return;
  }
  auto client = HttpClient::create({});
  auto pair = platform::BoundStreamPair::create(640);
  pair.output->open();
  HttpRequest request;
  request.method = "POST";
  request.url = server.url("/speech");
  request.bodyStream = pair.input;
  auto ended = std::make_shared<Ended>();
  client->start(request, ended);
  // Waiting here keeps connection set-up out of the first delay and guarantees that
  // requests.front() exists in the loop below.
  if (!server.waitUntil([](const auto& requests) { return !requests.empty(); }, 10)) {
    state.SkipWithError("upload did not start");
    return;
  }

  const std::vector<uint8_t> packet(80, 0x5a);
  std::vector<double> delays;
  // Running total of the body, not a packet size: after the third write the server must hold 240
  // bytes.
  size_t expected = 0;
  for (auto _ : state) {
    double written = TestHttpServer::now();
    pair.output->write(packet.data(), packet.size());
    expected += packet.size();
    double arrival = 0;
    bool arrived = server.waitUntil(
        [&](const std::vector<RecordedRequest>& requests) {
          const RecordedRequest& upload = requests.front();
          if (upload.body.size() < expected) return false;
          // Nothing further is written until this packet is in, so the last chunk carries its end;
          // if it was split, the later part counts. Using the recorded time leaves out this
          // thread's wake-up delay.
          arrival = upload.chunks.back().arrival;
          return true;
        },
        10);
    if (!arrived) {
      state.SkipWithError("bytes did not arrive");
      break;
    }
    delays.push_back(arrival - written);
    state.SetIterationTime(arrival - written);
  }
  // Closing the output ends the body, which lets the request complete before the client is
  // released.
  pair.output->close();
  platform::RunLoop::main().runUntil([&] { return ended->ended; }, 10);
  // The list is empty if the first packet never arrived, and indexing it would then be invalid.
  // With 2000 delays the indices are 1000 and 1800.
  if (!delays.empty()) {
    std::sort(delays.begin(), delays.end());
    state.counters["median_ms"] = delays[delays.size() / 2] * 1000;
    state.counters["p90_ms"] = delays[delays.size() * 9 / 10] * 1000;
  }
  // Releases the client while the stream pair and delegate still exist; by declaration order they
  // would be destroyed before it.
  client.reset();
}
BENCHMARK(BM_ProducerWriteToServerArrival)->UseManualTime()->Iterations(fixedIterations(2000));

}  // namespace
