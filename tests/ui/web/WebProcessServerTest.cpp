// What web processes ask of the program over a Unix socket, and what it learns of them: host
// names resolved as the resolver says, names that cannot be asked, a slow lookup that holds up no
// other connection, the process behind each page it registered, the socket's directory only its
// user may enter, and a client whose server has gone.
#include "ui/web/WebProcessServer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Latch.h"
#include "support/TempDir.h"
#include "ui/web/WebProcessClient.h"

namespace ui {
namespace {

using Outcome = HostLookup::Outcome;

HostLookup fakeResolver(const std::string& host) {
  if (host == "example.org") return {Outcome::Found, {"93.184.216.34", "2606:2800:220:1::1"}};
  if (host == "router.lan") return {Outcome::Found, {"192.168.1.1"}};
  return {Outcome::NotFound, {}};
}

TEST(WebProcessServerTest, AnswersWhatTheResolverSays) {
  testsupport::TempDir parent;
  WebProcessServer server(parent.path().string(), &fakeResolver);
  ASSERT_TRUE(server.ok()) << server.error();
  WebProcessClient client(server.socketPath());
  struct Case {
    std::string host;
    Outcome outcome;
    std::vector<std::string> addresses;
  };
  const Case cases[] = {
      {"example.org", Outcome::Found, {"93.184.216.34", "2606:2800:220:1::1"}},
      {"router.lan", Outcome::Found, {"192.168.1.1"}},
      {"nowhere.example", Outcome::NotFound, {}},
      {"", Outcome::NotFound, {}},
      // What is no host name is never handed to the resolver.
      {"example.org\nrouter.lan", Outcome::NotFound, {}},
      {std::string("example.org\0", 12), Outcome::NotFound, {}},
      {std::string(WebProcessServer::kMaxHostLength + 1, 'a'), Outcome::NotFound, {}},
      // The connection goes on after each.
      {"example.org", Outcome::Found, {"93.184.216.34", "2606:2800:220:1::1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host.substr(0, 40));
    HostLookup lookup = client.resolve(c.host);
    EXPECT_EQ(lookup.outcome, c.outcome);
    EXPECT_EQ(lookup.addresses, c.addresses);
  }
}

TEST(WebProcessServerTest, KnowsTheProcessOfEachPageWhileItIsConnected) {
  testsupport::TempDir parent;
  WebProcessServer server(parent.path().string(), &fakeResolver);
  ASSERT_TRUE(server.ok()) << server.error();
  auto client = std::make_unique<WebProcessClient>(server.socketPath());
  EXPECT_TRUE(client->registerPage(7));
  EXPECT_TRUE(client->registerPage(18446744073709551615u));
  // A lookup after the pages is answered after they were taken in.
  EXPECT_EQ(client->resolve("router.lan").outcome, Outcome::Found);
  EXPECT_EQ(server.processOfPage(7), getpid());
  EXPECT_EQ(server.processOfPage(18446744073709551615u), getpid());
  EXPECT_EQ(server.processOfPage(8), std::nullopt);
  // What is no page's number registers nothing, and gets no answer in the way of the next.
  for (const char* junk :
       {"page ", "page x", "page -1", "page +7", "page 7 ", "page 99999999999999999999"}) {
    SCOPED_TRACE(junk);
    int raw = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, server.socketPath().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(connect(raw, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_GT(send(raw, junk, std::strlen(junk), 0), 0);
    ASSERT_GT(send(raw, "?router.lan", 11, 0), 0);
    char answer[256] = {};
    ASSERT_GT(recv(raw, answer, sizeof answer, 0), 0);
    EXPECT_EQ(answer[0], '+');
    close(raw);
  }
  // The pages go with the process's connection.
  client.reset();
  for (;;) {
    if (!server.processOfPage(7)) break;
    std::this_thread::yield();
  }
  EXPECT_EQ(server.processOfPage(18446744073709551615u), std::nullopt);
}

TEST(WebProcessServerTest, OnlyItsUserEntersItsDirectoryAndItGoesWithTheServer) {
  testsupport::TempDir parent;
  std::string directory;
  {
    WebProcessServer server(parent.path().string(), &fakeResolver);
    ASSERT_TRUE(server.ok()) << server.error();
    directory = server.directory();
    struct stat info {};
    ASSERT_EQ(stat(directory.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, getuid());
    EXPECT_EQ(std::filesystem::path(server.socketPath()).parent_path(), directory);
  }
  EXPECT_FALSE(std::filesystem::exists(directory));
}

TEST(WebProcessServerTest, ASlowLookupHoldsUpNoOtherConnection) {
  testsupport::TempDir parent;
  testsupport::Latch slowAsked, release;
  WebProcessServer server(parent.path().string(), [&](const std::string& host) {
    if (host == "slow.example") {
      slowAsked.open();
      release.wait();
    }
    return fakeResolver(host);
  });
  ASSERT_TRUE(server.ok()) << server.error();
  HostLookup slow;
  std::thread first([&] {
    WebProcessClient client(server.socketPath());
    slow = client.resolve("slow.example");
  });
  slowAsked.wait();
  WebProcessClient other(server.socketPath());
  EXPECT_EQ(other.resolve("router.lan").outcome, Outcome::Found);
  release.open();
  first.join();
  EXPECT_EQ(slow.outcome, Outcome::NotFound);
}

TEST(WebProcessServerTest, WithoutItsServerAClientHasNoAnswer) {
  testsupport::TempDir parent;
  auto server = std::make_unique<WebProcessServer>(parent.path().string(), &fakeResolver);
  ASSERT_TRUE(server->ok()) << server->error();
  WebProcessClient client(server->socketPath());
  EXPECT_EQ(client.resolve("router.lan").outcome, Outcome::Found);
  server.reset();
  EXPECT_EQ(client.resolve("router.lan").outcome, Outcome::Unanswered);
  WebProcessClient nowhere((parent.path() / "no-socket").string());
  EXPECT_EQ(nowhere.resolve("router.lan").outcome, Outcome::Unanswered);
}

TEST(WebProcessServerTest, AServerThatCannotListenSaysWhy) {
  WebProcessServer server("/nonexistent/directory", &fakeResolver);
  EXPECT_FALSE(server.ok());
  EXPECT_NE(server.error().find("/nonexistent/directory"), std::string::npos) << server.error();
}

TEST(WebProcessClientTest, AnAnswerIsReadOnlyInItsOwnForm) {
  struct Case {
    std::string message;
    Outcome outcome;
    std::vector<std::string> addresses;
  };
  const Case cases[] = {
      {"+127.0.0.1\n::1\n", Outcome::Found, {"127.0.0.1", "::1"}},
      {"+10.0.0.1", Outcome::Found, {"10.0.0.1"}},
      {"-", Outcome::NotFound, {}},
      {"+", Outcome::NotFound, {}},
      {"?", Outcome::Unanswered, {}},
      {"", Outcome::Unanswered, {}},
      {"127.0.0.1", Outcome::Unanswered, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    HostLookup lookup = WebProcessClient::decode(c.message);
    EXPECT_EQ(lookup.outcome, c.outcome);
    EXPECT_EQ(lookup.addresses, c.addresses);
    if (c.outcome != Outcome::Unanswered) {
      EXPECT_EQ(WebProcessClient::decode(WebProcessServer::encode(lookup)).addresses, c.addresses);
    }
  }
}

}  // namespace
}  // namespace ui
