#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/HttpClient.h"
#include "platform/RunLoop.h"
#include "support/TestHttpServer.h"

namespace platform {

// Records what a streamed request reports, in order.
class RecordingDelegate : public HttpTaskDelegate {
 public:
  void didReceiveResponse(HttpTask&, const HttpResponse& response) override {
    events.push_back("response " + std::to_string(response.statusCode));
    this->response = response;
  }
  void didReceiveData(HttpTask& task, const std::string& data) override {
    if (events.empty() || events.back() != "data") events.push_back("data");
    body += data;
    if (onData) onData(task);
  }
  void didFinish(HttpTask&) override {
    events.push_back("finish");
    ended = true;
  }
  void didFail(HttpTask&, const Error& error) override {
    events.push_back("fail " + std::to_string(error.code));
    this->error = error;
    ended = true;
  }

  std::vector<std::string> events;
  HttpResponse response;
  std::string body;
  Error error;
  bool ended = false;
  std::function<void(HttpTask&)> onData;
};

// A plain local server, a client whose callbacks run on `loop`, and helpers to wait for them.
class HttpFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    client = HttpClient::create({"", nullptr});
  }

  // Sends and waits for the whole reply.
  Result<HttpReply> fetch(HttpRequest request, double limitSeconds = 10) {
    std::optional<Result<HttpReply>> outcome;
    client->send(std::move(request), [&](Result<HttpReply> reply) { outcome = std::move(reply); });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return outcome.has_value(); }, limitSeconds));
    if (!outcome) return Error("test", 0, "no reply");
    return *outcome;
  }

  static HttpRequest get(const std::string& url) {
    HttpRequest request;
    request.url = url;
    return request;
  }

  // Declared in this order so that the client goes first, then the server.
  testsupport::TestHttpServer server;
  std::shared_ptr<HttpClient> client;

  void TearDown() override { client.reset(); }
};

}  // namespace platform
