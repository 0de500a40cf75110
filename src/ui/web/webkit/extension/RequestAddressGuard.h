#pragma once

#include <memory>
#include <string>

#include "ui/web/PrivateNetworkRule.h"
#include "ui/web/WebProcessClient.h"

typedef struct _WebKitWebPage WebKitWebPage;
typedef struct _WebKitURIRequest WebKitURIRequest;
typedef struct _WebKitURIResponse WebKitURIResponse;

namespace ui {

// In a web process: refuses every request a page makes that leads somewhere more private than
// the page itself (PrivateNetworkRule), before it is sent. Host names are resolved by the
// program (WebProcessServer), since a sandboxed web process has no network of its own. The page's
// own document is left alone: the program decided where the page goes before the page asked for
// it; a redirect of that document that is refused is told to the program (the message
// kRefusedMessage with the address refused), so that the page can say why it did not load. The
// first refusal of the process is written to standard error. The web process's main thread
// only.
class RequestAddressGuard {
 public:
  static constexpr const char* kRefusedMessage = "zub-address-refused";

  // `program`: the program's WebProcessServer, which resolves host names; it outlives the guard.
  explicit RequestAddressGuard(WebProcessClient& program);

  // Hears the requests of `page` for the page's life.
  void watch(WebKitWebPage* page);
  // Whether the page at `pageUrl` may send `requestUrl`; `redirected`: a redirect of an earlier
  // request.
  bool allows(const std::string& pageUrl, const std::string& requestUrl, bool redirected);

 private:
  static int sendRequest(WebKitWebPage* page, WebKitURIRequest* request,
                         WebKitURIResponse* redirectedResponse, RequestAddressGuard* self);

  WebProcessClient& program_;
  PrivateNetworkRule rule_;
  bool refusedBefore_ = false;
};

}  // namespace ui
