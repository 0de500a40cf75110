#include "ui/web/webkit/extension/RequestAddressGuard.h"

#include <cstdio>

#include <webkit2/webkit-web-extension.h>

namespace ui {

RequestAddressGuard::RequestAddressGuard(WebProcessClient& program)
    : program_(program),
      rule_([this](const std::string& host) { return program_.resolve(host); }) {}

void RequestAddressGuard::watch(WebKitWebPage* page) {
  g_signal_connect(page, "send-request", G_CALLBACK(&RequestAddressGuard::sendRequest), this);
}

bool RequestAddressGuard::allows(const std::string& pageUrl, const std::string& requestUrl,
                                 bool redirected) {
  // The page's own document, as the program let it go there.
  if (!redirected && requestUrl == pageUrl) return true;
  if (rule_.allows(pageUrl, requestUrl)) return true;
  if (!refusedBefore_) {
    refusedBefore_ = true;
    AddressSpace page = rule_.pageSpace(pageUrl);
    std::fprintf(stderr,
                 "zub: a page of a %s address was refused a request to an address more private "
                 "than its own\n",
                 NetworkAddressSpace::name(page));
  }
  return false;
}

int RequestAddressGuard::sendRequest(WebKitWebPage* page, WebKitURIRequest* request,
                                     WebKitURIResponse* redirectedResponse,
                                     RequestAddressGuard* self) {
  const gchar* requestUri = webkit_uri_request_get_uri(request);
  const gchar* pageUri = webkit_web_page_get_uri(page);
  bool allowed = self->allows(pageUri ? pageUri : "", requestUri ? requestUri : "",
                              redirectedResponse != nullptr);
  // TRUE cancels the request.
  return allowed ? FALSE : TRUE;
}

}  // namespace ui
