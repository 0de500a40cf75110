// Host names resolved for another process over a Unix socket: the answers as the resolver gives
// them, names that cannot be asked, a slow lookup that holds up no other connection, the socket's
// directory only its user may enter, and a client whose server has gone.
#include "ui/web/HostLookupServer.h"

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
#include "ui/web/HostLookupClient.h"

namespace ui {
namespace {

using Outcome = HostLookup::Outcome;

// Its answers depend on nothing but the name, so lookups from several connections can run at once.
HostLookup fakeResolver(const std::string& host) {
  if (host == "example.org") return {Outcome::Found, {"93.184.216.34", "2606:2800:220:1::1"}};
  if (host == "router.lan") return {Outcome::Found, {"192.168.1.1"}};
  return {Outcome::NotFound, {}};
}

TEST(HostLookupServerTest, AnswersWhatTheResolverSays) {
  // Declared before the server, so it is removed after the server has taken its own directory out
  // of it.
  testsupport::TempDir parent;
  HostLookupServer server(parent.path().string(), &fakeResolver);
  ASSERT_TRUE(server.ok()) << server.error();
  HostLookupClient client(server.socketPath());
  struct Case {
    std::string host;
    Outcome outcome;
    std::vector<std::string> addresses;
  };
  // The length 12 keeps the zero byte at the end, which a plain literal would drop, leaving the
  // valid 11-letter name. kMaxHostLength + 1 is the shortest length over the limit. All rows use
  // one client, so a name that is turned down must not put later answers out of step.
  const Case cases[] = {
      {"example.org", Outcome::Found, {"93.184.216.34", "2606:2800:220:1::1"}},
      {"router.lan", Outcome::Found, {"192.168.1.1"}},
      {"nowhere.example", Outcome::NotFound, {}},
      {"", Outcome::NotFound, {}},
      // What is no host name is never handed to the resolver.
      {"example.org\nrouter.lan", Outcome::NotFound, {}},
      {std::string("example.org\0", 12), Outcome::NotFound, {}},
      {std::string(HostLookupServer::kMaxHostLength + 1, 'a'), Outcome::NotFound, {}},
      // The connection goes on after each.
      {"example.org", Outcome::Found, {"93.184.216.34", "2606:2800:220:1::1"}},
  };
  for (const Case& c : cases) {
    // Cut to 40 characters so that the overlong name does not fill the failure message.
    SCOPED_TRACE(c.host.substr(0, 40));
    HostLookup lookup = client.resolve(c.host);
    EXPECT_EQ(lookup.outcome, c.outcome);
    EXPECT_EQ(lookup.addresses, c.addresses);
  }
}

TEST(HostLookupServerTest, OnlyItsUserEntersItsDirectoryAndItGoesWithTheServer) {
  testsupport::TempDir parent;
  // Kept outside the block, as the path is checked again once the server is destroyed.
  std::string directory;
  {
    HostLookupServer server(parent.path().string(), &fakeResolver);
    ASSERT_TRUE(server.ok()) << server.error();
    directory = server.directory();
    struct stat info {};
    ASSERT_EQ(stat(directory.c_str(), &info), 0);
    // The mask drops the file type bits; 0700 leaves group and others no access at all.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, getuid());
    EXPECT_EQ(std::filesystem::path(server.socketPath()).parent_path(), directory);
  }
  EXPECT_FALSE(std::filesystem::exists(directory));
}

TEST(HostLookupServerTest, ASlowLookupHoldsUpNoOtherConnection) {
  testsupport::TempDir parent;
  // Declared before the server because its resolver holds them by reference and may use them for
  // as long as the server runs.
  testsupport::Latch slowAsked, release;
  HostLookupServer server(parent.path().string(), [&](const std::string& host) {
    if (host == "slow.example") {
      slowAsked.open();
      release.wait();
    }
    return fakeResolver(host);
  });
  ASSERT_TRUE(server.ok()) << server.error();
  HostLookup slow;
  std::thread first([&] {
    HostLookupClient client(server.socketPath());
    slow = client.resolve("slow.example");
  });
  // Makes sure the slow lookup is under way; otherwise the second client could be answered before
  // it began, and the test would show nothing.
  slowAsked.wait();
  HostLookupClient other(server.socketPath());
  // `release` opens only after this answer, so a server that took one lookup at a time would hang
  // here.
  EXPECT_EQ(other.resolve("router.lan").outcome, Outcome::Found);
  release.open();
  // `slow` is written by the thread, so it may be read only after the join.
  first.join();
  EXPECT_EQ(slow.outcome, Outcome::NotFound);
}

TEST(HostLookupServerTest, WithoutItsServerAClientHasNoAnswer) {
  testsupport::TempDir parent;
  auto server = std::make_unique<HostLookupServer>(parent.path().string(), &fakeResolver);
  ASSERT_TRUE(server->ok()) << server->error();
  HostLookupClient client(server->socketPath());
  // This client has already had an answer when the server goes, so the next call meets a lost
  // connection, not one never made.
  EXPECT_EQ(client.resolve("router.lan").outcome, Outcome::Found);
  server.reset();
  // Unanswered, not NotFound: no server said that the name does not exist.
  EXPECT_EQ(client.resolve("router.lan").outcome, Outcome::Unanswered);
  // Making a client for a missing socket raises nothing; the failure shows in the outcome of
  // resolve().
  HostLookupClient nowhere((parent.path() / "no-socket").string());
  EXPECT_EQ(nowhere.resolve("router.lan").outcome, Outcome::Unanswered);
}

TEST(HostLookupServerTest, AServerThatCannotListenSaysWhy) {
  // The constructor does not throw; ok() has to be asked, and error() names the directory.
  HostLookupServer server("/nonexistent/directory", &fakeResolver);
  EXPECT_FALSE(server.ok());
  EXPECT_NE(server.error().find("/nonexistent/directory"), std::string::npos) << server.error();
}

TEST(HostLookupClientTest, AnAnswerIsReadOnlyInItsOwnForm) {
  struct Case {
    std::string message;
    Outcome outcome;
    std::vector<std::string> addresses;
  };
  // The first character decides: '+' starts a list of addresses, one a line, with the last line
  // end optional; '-' means not found. A '+' with no address counts as NotFound, and any other
  // start, or an empty message, as Unanswered.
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
    HostLookup lookup = HostLookupClient::decode(c.message);
    EXPECT_EQ(lookup.outcome, c.outcome);
    EXPECT_EQ(lookup.addresses, c.addresses);
    // Answers must survive encoding and decoding again; Unanswered is left out, as it stands for
    // the lack of an answer to send.
    if (c.outcome != Outcome::Unanswered) {
      EXPECT_EQ(HostLookupClient::decode(HostLookupServer::encode(lookup)).addresses, c.addresses);
    }
  }
}

}  // namespace
}  // namespace ui
