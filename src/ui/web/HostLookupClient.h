#pragma once

#include <string>

#include "ui/web/NetworkAddressSpace.h"

namespace ui {

// Asks a HostLookupServer what a host name resolves to, and waits for the answer: one connection,
// made on first use and made again once if it broke. Every failure to ask (no server, no answer
// in time, a message that cannot be read) is Unanswered. One thread at a time.
//
//   ui::HostLookupClient client(socketPath);
//   ui::HostLookup lookup = client.resolve("example.org");
class HostLookupClient {
 public:
  // How long an answer is waited for: longer than the system's resolver gives itself.
  static constexpr int kAnswerSeconds = 20;

  explicit HostLookupClient(std::string socketPath);
  ~HostLookupClient();
  HostLookupClient(const HostLookupClient&) = delete;
  HostLookupClient& operator=(const HostLookupClient&) = delete;

  HostLookup resolve(const std::string& host);

  // The lookup an answer message stands for (Unanswered when it cannot be read).
  static HostLookup decode(const std::string& message);

 private:
  bool connectToServer();
  void disconnect();

  std::string socketPath_;
  int socket_ = -1;
};

}  // namespace ui
