#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/CallbackPoster.h"
#include "platform/HttpClient.h"
#include "support/TestHttpServer.h"

namespace platform {

// The callback thread of the HTTP tests: tasks posted from any thread, run on the test's thread.
class TestCallbackLoop {
 public:
  CallbackPoster poster() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      posted_.notify_all();
    };
  }

  // Runs posted tasks until `predicate` holds; false when `limitSeconds` pass first.
  bool runUntil(const std::function<bool()>& predicate, double limitSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    while (!predicate()) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        if (!posted_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) {
          return predicate();
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
    return true;
  }

  void runPending() {
    while (true) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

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
    client = HttpClient::create({"", loop.poster()});
  }

  // Sends and waits for the whole reply.
  Result<HttpReply> fetch(HttpRequest request, double limitSeconds = 10) {
    std::optional<Result<HttpReply>> outcome;
    client->send(std::move(request), [&](Result<HttpReply> reply) { outcome = std::move(reply); });
    EXPECT_TRUE(loop.runUntil([&] { return outcome.has_value(); }, limitSeconds));
    if (!outcome) return Error("test", 0, "no reply");
    return *outcome;
  }

  static HttpRequest get(const std::string& url) {
    HttpRequest request;
    request.url = url;
    return request;
  }

  // Declared in this order so that the client goes first and the server last.
  TestCallbackLoop loop;
  testsupport::TestHttpServer server;
  std::shared_ptr<HttpClient> client;

  void TearDown() override { client.reset(); }
};

}  // namespace platform
