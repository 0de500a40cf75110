/*
 * Checks how a client decides whether to talk to a TLS server. The certificate must lead to an
 * authority the client was given and must match the host; after that an optional trust hook may
 * still refuse. The fixture creates an authority and a server certificate in a temporary
 * directory, starts a server with them and offers one client that knows the authority and one that
 * does not. Tests then look at the error code and at whether a request reached the server.
 */
#include <gtest/gtest.h>

#include "platform/HttpClient.h"
#include "platform/HttpError.h"
#include "platform/HttpTestFixture.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

namespace platform {
namespace {

using testsupport::TestCertificates;
using testsupport::TestHttpServer;

// A TLS server whose certificate a run-time test authority signed, and clients that do or do not
// trust that authority.
class HttpClientTlsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The certificate files have to exist before the server can be started with them.
    auto made = TestCertificates::create(directory.path());
    ASSERT_TRUE(made.has_value());
    certificates = *made;
    server = std::make_unique<TestHttpServer>(
        TestHttpServer::Tls{certificates.certificateFile, certificates.keyFile});
    ASSERT_TRUE(server->start());
  }
  void TearDown() override {
    // The clients go before the server they may still be connected to.
    trusting.reset();
    untrusting.reset();
    server.reset();
  }

  Result<HttpReply> fetch(HttpClient& client, HttpRequest request) {
    std::optional<Result<HttpReply>> outcome;
    client.send(std::move(request), [&](Result<HttpReply> reply) { outcome = std::move(reply); });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return outcome.has_value(); }, 60));
    // gtest's ASSERT macros cannot be used in a function that returns a value, so a wait that ran
    // out is turned into an error here instead of reading an empty optional.
    if (!outcome) return Error("test", 0, "no reply");
    return *outcome;
  }

  HttpRequest get(const std::string& path) {
    HttpRequest request;
    request.url = server->url(path);
    return request;
  }

  testsupport::TempDir directory;
  TestCertificates certificates;
  std::unique_ptr<TestHttpServer> server;
  std::shared_ptr<HttpClient> trusting;
  std::shared_ptr<HttpClient> untrusting = HttpClient::create({"", nullptr});

  // Built on first use because caFile is not known until SetUp has made the certificates. Later
  // calls in the same test return the same client.
  std::shared_ptr<HttpClient>& trustingClient() {
    if (!trusting) trusting = HttpClient::create({certificates.caFile, nullptr});
    return trusting;
  }
};

TEST_F(HttpClientTlsTest, AServerSignedByTheExtraAuthorityIsTrusted) {
  Result<HttpReply> outcome = fetch(*trustingClient(), get("/secure"));
  ASSERT_TRUE(outcome.ok()) << outcome.error().toString();
  EXPECT_EQ(outcome->response.statusCode, 200);
  EXPECT_EQ(outcome->body, "OK");
  Result<HttpReply> synchronous = trustingClient()->sendSynchronously(get("/again"));
  ASSERT_TRUE(synchronous.ok()) << synchronous.error().toString();
}

TEST_F(HttpClientTlsTest, AnUntrustedCertificateFails) {
  Result<HttpReply> outcome = fetch(*untrusting, get("/secure"));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, static_cast<long>(HttpErrorCode::ServerCertificateUntrusted));
  // The handshake fails before any HTTP is exchanged, so the server has nothing to record.
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(HttpClientTlsTest, ACertificateForAnotherHostFails) {
  // The client below is given this certificate's own authority, so the name is what is wrong: it
  // is issued for service.example, while the server is reached under a different host.
  auto other = TestCertificates::create(directory.path(), "other-", {"service.example"}, {});
  ASSERT_TRUE(other.has_value());
  TestHttpServer wrongName(TestHttpServer::Tls{other->certificateFile, other->keyFile});
  ASSERT_TRUE(wrongName.start());
  auto client = HttpClient::create({other->caFile, nullptr});
  HttpRequest request;
  request.url = wrongName.url("/");
  Result<HttpReply> outcome = fetch(*client, request);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, static_cast<long>(HttpErrorCode::ServerCertificateUntrusted));
  client.reset();
}

TEST_F(HttpClientTlsTest, TheTrustHookMayRefuseAVerifiedServer) {
  std::vector<ServerTrust> seen;
  HttpRequest refused = get("/refused");
  // `seen` is captured by reference and read after fetch has returned, when the request has ended.
  refused.trustHook = [&seen](const ServerTrust& trust) {
    seen.push_back(trust);
    return false;
  };
  Result<HttpReply> outcome = fetch(*trustingClient(), refused);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, static_cast<long>(HttpErrorCode::UserCancelledAuthentication));
  // One request must lead to one question, not to a repeat after the refusal.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].host, "127.0.0.1");
  EXPECT_EQ(seen[0].port, server->port());
  EXPECT_NE(seen[0].subject.find("Zub Test Server"), std::string::npos);
  EXPECT_NE(seen[0].certificatePem.find("BEGIN CERTIFICATE"), std::string::npos);

  // A synchronous request gets the same error (the metrics upload reads it as an authentication
  // failure).
  Result<HttpReply> synchronous = trustingClient()->sendSynchronously(refused);
  ASSERT_FALSE(synchronous.ok());
  EXPECT_EQ(synchronous.error().code,
            static_cast<long>(HttpErrorCode::UserCancelledAuthentication));

  HttpRequest accepted = get("/accepted");
  accepted.trustHook = [](const ServerTrust&) { return true; };
  Result<HttpReply> allowed = fetch(*trustingClient(), accepted);
  ASSERT_TRUE(allowed.ok()) << allowed.error().toString();
  // Three requests were made, but the two refused ones ended before their HTTP part was sent, so
  // "/accepted" is the single entry.
  EXPECT_EQ(server->requests().size(), 1u);
  EXPECT_EQ(server->requests()[0].path, "/accepted");
}

TEST_F(HttpClientTlsTest, TheTrustHookCannotAcceptAnUnverifiedServer) {
  bool asked = false;
  HttpRequest request = get("/secure");
  // The hook would say yes, so a client that let it overrule the certificate checks would succeed
  // here. `asked` staying false shows that the hook is not even consulted.
  request.trustHook = [&asked](const ServerTrust&) {
    asked = true;
    return true;
  };
  Result<HttpReply> outcome = fetch(*untrusting, request);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, static_cast<long>(HttpErrorCode::ServerCertificateUntrusted));
  EXPECT_FALSE(asked);
}

}  // namespace
}  // namespace platform
