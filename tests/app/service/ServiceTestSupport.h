#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/service/ZubVordaClient.h"
#include "app/service/ZubVordaClientDelegate.h"
#include "platform/Error.h"
#include "platform/Locale.h"
#include "platform/RunLoop.h"
#include "support/TestHttpServer.h"

namespace servicetest {

// A whole reply of the test server.
inline testsupport::ScriptedReply reply(int status, std::string body,
                                        std::string contentType = "application/json") {
  testsupport::ScriptedReply scripted;
  scripted.status = status;
  scripted.body = std::move(body);
  scripted.contentType = std::move(contentType);
  return scripted;
}

// Keeps every outcome a transport client hands over. Main loop only.
class RecordingDelegate : public ZubVordaClientDelegate {
 public:
  void zubVordaClient(ZubVordaClient&, const nlohmann::json& reply) override {
    replies.push_back(reply);
  }
  void zubVordaClient(ZubVordaClient&, const platform::Error& error) override {
    errors.push_back(error);
  }
  size_t outcomes() const { return replies.size() + errors.size(); }

  std::vector<nlohmann::json> replies;
  std::vector<platform::Error> errors;
};

// A local answer endpoint (the test server at "/app-service/") that every transport client of the
// process uses while the test runs, on the real clock, in the locale en_US.
class ServiceFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    // Connections close after each exchange, so that stopping the server waits for none.
    server_.setRequestsPerConnection(1);
    ZubVordaClient::setServiceURLOverride(server_.url("/app-service/"));
    platform::Locale::setOverride("en_US");
  }
  void TearDown() override {
    ZubVordaClient::setServiceURLOverride("");
    platform::Locale::setOverride("");
  }
  static bool runUntil(const std::function<bool()>& predicate, double limitSeconds = 20) {
    return platform::RunLoop::main().runUntil(predicate, limitSeconds);
  }
  static nlohmann::json parsed(const std::string& body) {
    return nlohmann::json::parse(body, nullptr, false);
  }

  testsupport::TestHttpServer server_;
};

}  // namespace servicetest
