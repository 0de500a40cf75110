#pragma once

#include <cstdint>
#include <string>

#include "ui/web/NetworkAddressSpace.h"

namespace ui {

// A web process's side of the WebProcessServer: it asks what host names resolve to, and waits
// for the answer, and tells which pages it shows. One connection, made on first use and made
// again once if it broke. Every failure to ask (no server, no answer in time, a message that
// cannot be read) is Unanswered. One thread at a time.
//
//   ui::WebProcessClient client(socketPath);
//   client.registerPage(webkit_web_page_get_id(page));
//   ui::HostLookup lookup = client.resolve("example.org");
class WebProcessClient {
 public:
  // How long an answer is waited for: longer than the system's resolver gives itself.
  static constexpr int kAnswerSeconds = 20;

  explicit WebProcessClient(std::string socketPath);
  ~WebProcessClient();
  WebProcessClient(const WebProcessClient&) = delete;
  WebProcessClient& operator=(const WebProcessClient&) = delete;

  HostLookup resolve(const std::string& host);
  // Tells the server that this process shows page `pageId`; false when it could not be told.
  bool registerPage(uint64_t pageId);

  // The lookup an answer message stands for (Unanswered when it cannot be read).
  static HostLookup decode(const std::string& message);

 private:
  bool connectToServer();
  void disconnect();
  // Sends `message`, connecting (again, once) as needed.
  bool send(const std::string& message);

  std::string socketPath_;
  int socket_ = -1;
};

}  // namespace ui
